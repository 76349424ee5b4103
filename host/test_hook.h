#pragma once

#include <gio/gio.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class PreviewWindow;

// The hook through which the window tests drive a running previewer: JSON
// commands, one a line, on standard input; JSON events, one a line, on standard
// output. It exists only when the environment variable named below is "1" in the
// process that becomes the primary instance, which only tests set; it listens on
// nothing else.
class TestHook {
 public:
  static constexpr const char* environmentVariable = "ZARNOK_TEST_HOOK";
  static bool enabled();

  // `command` gets each command line; `ended` runs at the end of input.
  TestHook(std::function<void(const std::string&)> command, std::function<void()> ended);
  ~TestHook();
  TestHook(const TestHook&) = delete;
  TestHook& operator=(const TestHook&) = delete;

  // Writes one event line and flushes it; what is not UTF-8 in it is replaced.
  static void emit(const nlohmann::json& event);

 private:
  void readNext();

  GDataInputStream* input_ = nullptr;
  GCancellable* reading_ = g_cancellable_new();
  std::function<void(const std::string&)> command_;
  std::function<void()> ended_;
};

// What the hook's commands reach of the application.
class TestHookApplication {
 public:
  virtual ~TestHookApplication() = default;
  virtual std::vector<PreviewWindow*> previewWindows() = 0;  // the one used last first
  virtual int extensionPid() = 0;                            // 0 when none runs
  virtual void report(const nlohmann::json& event) = 0;      // an event line of the hook
};

// Runs one command line of the hook, a JSON object {"do": ..., "window": N (0:
// the window used last), ...}: "windows" (what each says, with how many
// requests run ahead and how many replies are ready), "eval" (a script in
// the host's world), "key" (as if pressed: the window's own keys, then its actions' accelerators), "find" ("text" typed into the find
// bar, "step" to the next or previous match), "fonts" (the Fonts dialog filled
// in and published), "hold" ("scrollReads" or "replyReads", true or false: see
// PreviewWindow::holdScrollReads and holdReplyReads), "print" (a PDF to "path", as "Print to
// File" makes it), "screenshot" (the page, with "whole" the window, with "part"
// "menu" or "shortcuts" its open main menu or its shortcuts window, as PNG to
// "path"), "menu" (the main menu opened), "clipboard", "extension" (its process id). Each answers with an
// event of its name; a command for no window, or with a member of the wrong
// type, answers "error".
void runTestHookCommand(const std::string& line, TestHookApplication& application);
