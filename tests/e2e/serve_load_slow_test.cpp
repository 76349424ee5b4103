// `ZarnokQuickLook serve` under bursts of hundreds of mixed requests, with
// cancellations and requests queued behind a stalled render: every request is
// answered exactly once and as its kind expects, the stalled render is stopped
// at its timeout so that those behind it get their pages, renders never overlap,
// and a second identical round leaves the process with no more descriptors and
// no more memory than the first.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/e2e/serve_load.h"

namespace {

using namespace serve_load;

// Requests per wave, and waves per round: a wave is sent at once, and the next
// only after it has been answered, so that on a loaded machine no request of a
// wave waits on the renderer queue for anything like its timeout.
constexpr int waveSize = 60;
constexpr int waves = 5;
// Requests queued behind the stalled render, sent this long after it: their
// deadlines come that much after its own, when its render has been stopped.
constexpr int stalledCount = 12;
constexpr auto behindTheStall = 3s;
// Growth allowed between the rounds: the engine's heaps and the allocator may
// keep some of what one round freed.
constexpr long residentMarginKiB = 24 * 1024;
constexpr int descriptorMargin = 2;

// One round: the waves, then the stall with the requests behind it, then a probe.
int round(Server& server, const Notes& notes, int number) {
  int answered = 0;
  for (int wave = 0; wave < waves; ++wave) {
    answered += server.burst(mixedBurst(notes, number * 100 + wave, waveSize));
  }
  std::vector<Request> stalled{
      {"stall-" + std::to_string(number), notes / "stall.md", Expect::timeoutNotice, false, behindTheStall}};
  for (int i = 0; i < stalledCount; ++i) {
    stalled.push_back({"behind-" + std::to_string(number) + "-" + std::to_string(i), notes / "note.md",
                       Expect::page});
  }
  answered += server.burst(stalled);
  answered += server.burst({{"probe-" + std::to_string(number), notes / "note.md", Expect::page}});
  server.settle();
  return answered;
}

TEST(ServeLoad, BurstsAreAnsweredOnceEachRenderedOneAtATimeWithoutGrowth) {
  preview_process::FixtureBundle bundle(fixtureResources);
  Notes notes;
  Server server(bundle.executable());

  const int first = round(server, notes, 1);
  const Footprint before = footprintOf(server.pid());
  const int second = round(server, notes, 2);
  // A thread that has done its work may take a moment on a busy machine to be
  // reaped; one that stays is growth.
  Footprint after = footprintOf(server.pid());
  for (int attempt = 0; attempt < 5 && after.threads > before.threads; ++attempt) {
    server.settle();
    after = footprintOf(server.pid());
  }
  EXPECT_EQ(server.finish(), 0);

  const int perRound = waves * waveSize + stalledCount + 2;
  EXPECT_EQ(first, perRound);
  EXPECT_EQ(second, perRound);
  EXPECT_EQ(firstOverlap(server.intervals()), "");
  EXPECT_LE(after.descriptors, before.descriptors + descriptorMargin);
  EXPECT_LE(after.residentKiB, before.residentKiB + residentMarginKiB);
  EXPECT_LE(after.threads, before.threads) << "before: " << before.threadNames << "\nafter: " << after.threadNames;

  std::cout << "serve load: " << first + second << " requests answered in two rounds (" << 2 * waves << " waves of "
            << waveSize << ", a tenth cancelled, 2 stalled renders stopped at their timeout, " << 2 * stalledCount
            << " requests behind them rendered); "
            << server.intervals().size() << " renders, none overlapping; after round 1: " << before.descriptors
            << " fds, " << before.residentKiB << " KiB resident, " << before.threads << " threads; after round 2: "
            << after.descriptors << " fds, " << after.residentKiB << " KiB resident, " << after.threads
            << " threads\n";
}

}  // namespace
