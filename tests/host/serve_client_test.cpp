#include "host/serve_client.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

bool runUntil(const std::function<bool()>& done, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

}  // namespace

// The extension closes its input and hangs on (it is dying, and its end has
// not been read yet): the next request cannot be sent. What waited on the old
// extension fails from the main loop, never inside that request, and a
// callback that asks again reaches the one new extension, not a third.
TEST(ServeClient, AFailedSendFailsTheWaitingLaterAndStartsOneExtension) {
  std::signal(SIGPIPE, SIG_IGN);  // as the application has it: a closed pipe is an error, not an end
  testing_support::TemporaryDirectory folder;
  const auto starts = folder / "starts.log";
  const auto extension = folder / "extension.sh";
  // The first extension takes one request line, then closes its input; every
  // later one reads its input and never answers.
  testing_support::writeFile(extension, "#!/bin/sh\necho start >> '" + starts.string() +
                                            "'\nif [ -e '" + (folder / "first").string() + "' ]; then while read -r line; do :; done; exit; fi\n"
                                            "touch '" + (folder / "first").string() +
                                            "'\nsleep 0.3\nexec 0<&-\nexec sleep 30\n");
  ::chmod(extension.c_str(), 0700);
  std::filesystem::create_directories(folder / "out");
  ServeClient client(extension, folder / "out");

  bool inRequest = false;
  bool ranInPlace = false;
  std::optional<ServeClient::Outcome::Kind> first;
  bool askedAgain = false;
  client.request(folder / "a.md", [&](ServeClient::Outcome outcome) {
    ranInPlace = inRequest;
    first = outcome.kind;
    // Asks again at once, as a window does when its render stopped.
    client.request(folder / "a.md", [](ServeClient::Outcome) {});
    askedAgain = true;
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the first extension has closed its input

  inRequest = true;
  client.request(folder / "b.md", [](ServeClient::Outcome) {});
  inRequest = false;
  EXPECT_FALSE(first) << "a waiting callback ran inside the request that failed to send";
  ASSERT_TRUE(runUntil([&] { return askedAgain; }));
  EXPECT_FALSE(ranInPlace);
  EXPECT_EQ(first, ServeClient::Outcome::Kind::stopped);
  runUntil([] { return false; }, 1);
  EXPECT_EQ(testing_support::readFile(starts), "start\nstart\n") << "one extension in place of the first";
  EXPECT_NE(client.extensionPid(), 0);
}
