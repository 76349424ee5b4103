// A smaller burst through `ZarnokQuickLook serve`, built to run under
// ThreadSanitizer too: the executable under test is the one of the test's own
// build, so a TSan build of the tests drives a TSan build of the extension, and
// a race in request handling ends the child with TSan's exit status.
#include <gtest/gtest.h>

#include "tests/e2e/serve_load.h"

namespace {

using namespace serve_load;

// The engine's own threads synchronise in ways TSan cannot see; the project's
// suppressions cover them, and any other report fails the child.
std::vector<std::string> sanitizerEnvironment() {
  return {"TSAN_OPTIONS=suppressions=" + std::string(ZARNOK_SOURCE_DIR) +
          "/tests/tsan.supp:halt_on_error=1:exitcode=66"};
}

TEST(ServeLoadConcurrency, AMixedBurstIsAnsweredOnceEachAndRenderedOneAtATime) {
  preview_process::FixtureBundle bundle(fixtureResources);
  Notes notes;
  Server server(bundle.executable(), sanitizerEnvironment());
  const int requests = 40;
  EXPECT_EQ(server.burst(mixedBurst(notes, 1, requests), 60s), requests);
  EXPECT_EQ(server.burst(mixedBurst(notes, 2, requests), 60s), requests);
  EXPECT_EQ(firstOverlap(server.intervals()), "");
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
