// Reader processes loading the snapshot in a loop while publications alternate
// between two font sets: every read that gets the lock sees one set whole.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"
#include "platform/unique_fd.h"
#include "publisher/font_publisher.h"
#include "tests/publisher/publication_fixture.h"
#include "tests/support/test_support.h"

using namespace publication_fixture;

namespace {

const std::vector<Font> fontsA = {font(51), font(52, ".otf", 700)};
const std::vector<Font> fontsB = {font(53), font(54, ".otf", 300), font(55)};

std::set<Bytes> bytesOf(const std::vector<Font>& fonts) {
  std::set<Bytes> all;
  for (const Font& f : fonts) all.insert(f.bytes);
  return all;
}

// What one reader saw.
struct Tally {
  int sawA = 0, sawB = 0, busy = 0, broken = 0;
};

// The reader's loop, run in a child process until `stop` becomes readable.
Tally readUntilStopped(const std::filesystem::path& root, int stop) {
  Tally tally;
  for (;;) {
    pollfd stopped{stop, POLLIN, 0};
    if (::poll(&stopped, 1, 0) > 0) return tally;
    // Holding a shared lock of our own first tells a busy snapshot (the
    // publisher holds it) from a broken one: with it held no publication can run,
    // so any failure of the read is the snapshot's.
    UniqueFd directory(::open(snapshotDirectory(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory || ::flock(directory.get(), LOCK_SH | LOCK_NB) != 0) {
      ++tally.busy;
      ::usleep(2000);
      continue;
    }
    try {
      const PreviewFontSnapshot snapshot = PreviewFonts::read(root);
      std::set<Bytes> seen;
      for (const auto& [name, resource] : snapshot.resources) seen.insert(resource.data);
      if (seen == bytesOf(fontsA)) {
        ++tally.sawA;
      } else if (seen == bytesOf(fontsB)) {
        ++tally.sawB;
      } else {
        ++tally.broken;
      }
    } catch (...) {
      ++tally.broken;
    }
    ::flock(directory.get(), LOCK_UN);
    // A previewer reads once per preview, not in a tight loop; without a pause
    // two readers could keep the shared lock held between them for good.
    ::usleep(2000);
  }
}

}  // namespace

TEST(FontPublisherReadersTest, ReadersNeverSeeAPartialSnapshot) {
  testing_support::TemporaryDirectory root;
  const Bytes inputA = publication_fixture::bytesOf(input(fontsA));
  const Bytes inputB = publication_fixture::bytesOf(input(fontsB));
  FontPublisher::publish(root.path(), inputA);

  int stopEnds[2];
  ASSERT_EQ(::pipe2(stopEnds, O_CLOEXEC), 0);
  UniqueFd stopRead(stopEnds[0]), stopWrite(stopEnds[1]);

  constexpr int readers = 2;
  std::vector<std::pair<pid_t, UniqueFd>> children;
  for (int i = 0; i < readers; ++i) {
    int resultEnds[2];
    ASSERT_EQ(::pipe2(resultEnds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child must not hold the stop pipe's write end, or it never sees the end.
      ::close(stopWrite.get());
      ::close(resultEnds[0]);
      const Tally tally = readUntilStopped(root.path(), stopRead.get());
      const bool sent = ::write(resultEnds[1], &tally, sizeof tally) == static_cast<ssize_t>(sizeof tally);
      ::_exit(sent ? 0 : 1);
    }
    ::close(resultEnds[1]);
    children.emplace_back(pid, UniqueFd(resultEnds[0]));
  }

  // Publications alternate; each also waits out the readers' locks.
  constexpr int publications = 60;
  int failedPublications = 0;
  for (int round = 0; round < publications; ++round) {
    try {
      FontPublisher::publish(root.path(), round % 2 ? inputA : inputB);
    } catch (const PreviewFileError&) {
      ++failedPublications;  // the lock stayed busy for its whole wait
    }
    // Publications alone take well under a millisecond; the pause gives the
    // readers each snapshot to look at, so that both sets are read, not just the
    // one that happened to stand when the readers were scheduled.
    ::usleep(5000);
  }
  stopWrite.reset();

  Tally total;
  for (auto& [pid, results] : children) {
    Tally tally;
    EXPECT_EQ(::read(results.get(), &tally, sizeof tally), static_cast<ssize_t>(sizeof tally));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    total.sawA += tally.sawA, total.sawB += tally.sawB, total.busy += tally.busy, total.broken += tally.broken;
  }
  EXPECT_EQ(total.broken, 0);
  EXPECT_GT(total.sawA, 0);
  EXPECT_GT(total.sawB, 0);
  EXPECT_LT(failedPublications, publications / 2);
  std::cout << "reads of A " << total.sawA << ", of B " << total.sawB << ", busy " << total.busy
            << ", publications that found the lock busy " << failedPublications << "\n";
}
