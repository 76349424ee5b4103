/*
 * Checks how later invocations share a running previewer and that it outlives its last window. The
 * first test starts one, runs the host executable again for each step, and asks the first process
 * which windows it has, since the later ones exit after handing over their note. The second test
 * runs without a bus and closes the only window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

TEST(InstanceWindow, ALaterInvocationShowsItsNoteInTheWindowThatIsOpen) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "first.md", "# First\n");
  testing_support::writeFile(notes / "second.md", "# Second\n");
  testing_support::writeFile(notes / "third.md", "# Third\n");
  Previewer previewer(desktop, {notes / "first.md"});
  previewer.waitShown(notes / "first.md");
  const int extension = previewer.extensionPid();

  // Started as a user would, without the hook: it finds the instance on the bus,
  // hands the note over and leaves.
  auto invoke = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), testing_support::hostExecutable().string());
    preview_process::Child later(arguments, desktop / "home", desktop.environment(false));
    later.closeInput();
    EXPECT_EQ(later.wait(std::chrono::seconds(30)), 0) << arguments.back();
  };
  struct Step {
    std::vector<std::string> arguments;
    int window;  // that shows the note afterwards
    size_t windows;
  };
  // The steps build on each other: second.md replaces first.md in window 1, third.md gets window
  // 2, and the last two must leave that state unchanged, even with --new-window.
  const Step steps[] = {
      {{(notes / "second.md").string()}, 1, 1},
      {{"--new-window", (notes / "third.md").string()}, 2, 2},
      // A note some window shows already raises that window; nothing opens twice.
      {{(notes / "second.md").string()}, 1, 2},
      {{"--new-window", (notes / "third.md").string()}, 2, 2},
  };
  for (const auto& step : steps) {
    invoke(step.arguments);
    const auto note = step.arguments.back();
    Json windows;
    // The later process may exit before the window has changed, so the state is polled, 100 times
    // at 50 ms, for about 5 s. The checks after the loop repeat the condition, so a timeout fails
    // with the windows printed.
    for (int attempt = 0; attempt < 100; ++attempt) {
      windows = previewer.windows();
      const bool there = std::any_of(windows.begin(), windows.end(), [&](const Json& window) {
        return window["note"] == note && window["window"] == step.window;
      });
      if (there && windows.size() == step.windows) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(windows.size(), step.windows) << note << "\n" << windows;
    EXPECT_TRUE(std::any_of(
        windows.begin(), windows.end(),
        [&](const Json& window) { return window["note"] == note && window["window"] == step.window; }))
        << note << "\n"
        << windows;
  }
  EXPECT_EQ(previewer.waitShown(notes / "second.md")["window"], 1);
  EXPECT_EQ(previewer.waitShown(notes / "third.md")["kind"], "page");
  EXPECT_EQ(previewer.extensionPid(), extension) << "the running extension rendered them";
  // Each note was asked for once: raising a window asks for nothing.
  EXPECT_EQ(std::count_if(previewer.events().begin(), previewer.events().end(),
                          [](const Json& event) { return event.value("event", "") == "requested"; }),
            3);
}

TEST(InstanceWindow, StaysAWhileAfterItsLastWindowAndRunsAloneWithoutABus) {
  Desktop desktop;
  desktop.withoutBus();
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "alone.md", "# Alone\n");
  Previewer previewer(desktop, {notes / "alone.md"});
  EXPECT_EQ(previewer.waitShown(notes / "alone.md")["kind"], "page");
  EXPECT_TRUE(previewer.key("Escape"));
  // Waiting for the event first keeps the next check from racing with the close.
  previewer.waitForEvent("closed");
  // Still there for the next preview, with its extension.
  EXPECT_TRUE(previewer.windows().empty());
  EXPECT_GT(previewer.extensionPid(), 0);
}
