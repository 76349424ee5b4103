#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/support/test_support.h"

// Running the desktop host as a user would, on the display and session bus the
// test runs on, and driving it through its test hook.
namespace previewer_process {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A user of the test's own: home, runtime and configuration folders, and the
// variables that point at them. GSettings keeps its values in a key file there.
class Desktop {
 public:
  Desktop() {
    std::filesystem::create_directories(root_ / "runtime");
    std::filesystem::create_directories(root_ / "cache");
    ::chmod((root_ / "runtime").c_str(), 0700);
    // The user's default application for web and mail links only notes what it
    // was given: no test ever starts a browser.
    const auto browser = root_ / "browser.sh";
    testing_support::writeFile(browser,
                               "#!/bin/sh\necho \"$1\" >> '" + (root_ / "opened.txt").string() + "'\n");
    ::chmod(browser.c_str(), 0700);
    testing_support::writeFile(
        root_ / "home/data/applications/zarnok-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser.string() +
            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
    testing_support::writeFile(root_ / "config/mimeapps.list",
                               "[Default Applications]\nx-scheme-handler/http=zarnok-test-browser.desktop\n"
                               "x-scheme-handler/https=zarnok-test-browser.desktop\n"
                               "x-scheme-handler/mailto=zarnok-test-browser.desktop\n");
  }

  // What the user's default application was asked to open, one URI a line.
  std::string opened() const { return testing_support::readFile(root_ / "opened.txt"); }

  // Runs the previewers with no session bus at all.
  void withoutBus() { bus_ = false; }
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return root_ / name; }

  // The environment of a previewer: the user's folders, the display and the bus
  // of the test, and the test hook.
  std::vector<std::string> environment(bool hook = true) const {
    std::vector<std::string> variables{
        "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(), "GSETTINGS_BACKEND=keyfile",
        // The accessibility bus would be started on the test's bus for nothing.
        "GTK_A11Y=none", "NO_AT_BRIDGE=1"};
    if (const char* display = std::getenv("DISPLAY")) variables.push_back(std::string("DISPLAY=") + display);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus_ && bus != nullptr) variables.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
    if (!bus_) variables.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "no-bus").string());
    if (hook) variables.push_back("ZARNOK_TEST_HOOK=1");
    // A sanitizer's settings reach the previewer and, through it, the extension.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
    }
    variables.insert(variables.end(), extra_.begin(), extra_.end());
    return variables;
  }
  void add(std::string variable) { extra_.push_back(std::move(variable)); }

  // The desktop's colour preference, as GNOME keeps it.
  void preferDark(bool dark) {
    testing_support::writeFile(root_ / "config/glib-2.0/settings/keyfile",
                               std::string("[org/gnome/desktop/interface]\ncolor-scheme='") +
                                   (dark ? "prefer-dark" : "prefer-light") + "'\n");
  }

 private:
  testing_support::TemporaryDirectory root_;
  std::vector<std::string> extra_;
  bool bus_ = true;
};

// A bundle whose extension is tests/host/fake_extension.py in front of the real
// one, for renders that never end and extensions that die. Its log holds every
// line the host sent.
class FakeBundle {
 public:
  explicit FakeBundle(Desktop& desktop) : app_(desktop / "Fake.app") {
    const auto macos = app_ / "Contents/MacOS";
    const auto extension = app_ / "Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS";
    std::filesystem::create_directories(macos);
    std::filesystem::create_directories(extension);
    // The host finds the extension beside its own resolved path, so the host is
    // linked (or copied) into the fake bundle, not pointed at.
    std::error_code linked;
    std::filesystem::create_hard_link(testing_support::hostExecutable(), macos / "Zarnok", linked);
    if (linked) std::filesystem::copy_file(testing_support::hostExecutable(), macos / "Zarnok");
    std::filesystem::copy_file(std::filesystem::path(ZARNOK_SOURCE_DIR) / "tests/host/fake_extension.py",
                               extension / "ZarnokQuickLook");
    log_ = desktop / "fake-extension.log";
    testing_support::writeFile(log_, "");
    desktop.add("ZARNOK_FAKE_LOG=" + log_.string());
    desktop.add("ZARNOK_REAL_EXTENSION=" + testing_support::extensionExecutable().string());
  }
  std::filesystem::path host() const { return app_ / "Contents/MacOS/Zarnok"; }
  std::vector<Json> sentLines() const {
    std::vector<Json> lines;
    std::istringstream in(testing_support::readFile(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

 private:
  std::filesystem::path app_;
  std::filesystem::path log_;
};

// One running previewer with its test hook: events are read as they come and
// kept, commands sent as JSON lines.
class Previewer {
 public:
  Previewer(const Desktop& desktop, const std::vector<std::filesystem::path>& notes,
            const std::filesystem::path& executable = testing_support::hostExecutable())
      : child_(arguments(executable, notes), desktop / "home", desktop.environment()) {}

  pid_t pid() const { return child_.pid(); }

  // The first event not waited for yet for which `wanted` holds, reading on for
  // up to `allowed`; fails the test (and returns null) when none comes.
  Json waitFor(const std::function<bool(const Json&)>& wanted, std::chrono::seconds allowed = 60s) {
    for (size_t i = 0; i < events_.size(); ++i) {
      if (!taken_[i] && wanted(events_[i])) {
        taken_[i] = true;
        return events_[i];
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = child_.readLine(deadline - std::chrono::steady_clock::now());
      if (!line) break;
      auto event = Json::parse(*line, nullptr, false);
      if (event.is_discarded()) continue;  // GTK's own output on standard output
      events_.push_back(event);
      taken_.push_back(wanted(event));
      if (taken_.back()) return event;
    }
    ADD_FAILURE() << "no such event; events so far:\n" << dump();
    return Json::object();
  }
  Json waitForEvent(const std::string& name, std::chrono::seconds allowed = 60s) {
    return waitFor([&](const Json& event) { return event.value("event", "") == name; }, allowed);
  }
  // The next "shown" event, of `note` when given.
  Json waitShown(const std::filesystem::path& note = {}, std::chrono::seconds allowed = 60s) {
    return waitFor(
        [&](const Json& event) {
          return event.value("event", "") == "shown" &&
                 (note.empty() || event.value("note", "") == note.string());
        },
        allowed);
  }

  void send(const Json& command) { child_.send(command.dump()); }

  // Runs `script` in the host's isolated world of window `window` (0: any) and
  // returns its value.
  Json eval(const std::string& script, int window = 0) {
    send({{"do", "eval"}, {"window", window}, {"script", script}});
    return waitForEvent("eval").value("result", Json());
  }
  // Polls `script` until it gives `expected` or `allowed` passes; the last value.
  Json evalUntil(const std::string& script, const Json& expected, std::chrono::seconds allowed = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    Json value;
    do {
      value = eval(script);
      if (value == expected) return value;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return value;
  }
  bool key(const std::string& accelerator, int window = 0) {
    send({{"do", "key"}, {"window", window}, {"key", accelerator}});
    return waitForEvent("key").value("handled", false);
  }
  Json windows() {
    send({{"do", "windows"}});
    return waitForEvent("windows")["windows"];
  }
  // The first window's own words in `field` (the find bar's count, the message
  // at the bottom), read again for up to 5 s until they are `expected`.
  std::string windowSays(const char* field, const std::string& expected) {
    std::string said;
    for (int attempt = 0; attempt < 100 && said != expected; ++attempt) {
      said = windows()[0].value(field, "");
      if (said != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return said;
  }
  int extensionPid() {
    send({{"do", "extension"}});
    return waitForEvent("extension").value("pid", 0);
  }

  // Every event read so far, one a line.
  std::string dump() const {
    std::string text;
    for (const auto& event : events_) text += event.dump() + "\n";
    return text;
  }
  const std::vector<Json>& events() const { return events_; }

  // Ends the previewer the way its hook allows: end of input quits it.
  int quit() {
    child_.closeInput();
    return child_.wait(30s);
  }

 private:
  static std::vector<std::string> arguments(const std::filesystem::path& executable,
                                            const std::vector<std::filesystem::path>& notes) {
    std::vector<std::string> out{executable.string()};
    for (const auto& note : notes) out.push_back(note.string());
    return out;
  }

  preview_process::Child child_;
  std::vector<Json> events_;
  std::vector<bool> taken_;  // whether events_[i] was returned by waitFor
};

}  // namespace previewer_process
