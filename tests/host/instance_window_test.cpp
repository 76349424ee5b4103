#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

TEST(InstanceWindow, ASecondInvocationHandsItsNoteToTheRunningInstance) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "first.md", "# First\n");
  testing_support::writeFile(notes / "second.md", "# Second\n");
  Previewer previewer(desktop, {notes / "first.md"});
  previewer.waitShown(notes / "first.md");
  const int extension = previewer.extensionPid();

  // Started as a user would, without the hook: it finds the instance on the bus,
  // hands the note over and leaves.
  auto environment = desktop.environment(false);
  preview_process::Child second({testing_support::hostExecutable().string(), (notes / "second.md").string()},
                                desktop / "home", environment);
  second.closeInput();
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0);
  const Json shown = previewer.waitShown(notes / "second.md");
  EXPECT_EQ(shown["window"], 2);
  EXPECT_EQ(shown["kind"], "page");
  EXPECT_EQ(previewer.windows().size(), 2u);
  EXPECT_EQ(previewer.extensionPid(), extension) << "the running extension rendered it";
}

TEST(InstanceWindow, StaysAWhileAfterItsLastWindowAndRunsAloneWithoutABus) {
  Desktop desktop;
  desktop.withoutBus();
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "alone.md", "# Alone\n");
  Previewer previewer(desktop, {notes / "alone.md"});
  EXPECT_EQ(previewer.waitShown(notes / "alone.md")["kind"], "page");
  EXPECT_TRUE(previewer.key("Escape"));
  previewer.waitForEvent("closed");
  // Still there for the next preview, with its extension.
  EXPECT_TRUE(previewer.windows().empty());
  EXPECT_GT(previewer.extensionPid(), 0);
}
