#pragma once

#include <gio/gio.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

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
