/*
 * Calls PreviewFiles::read on descriptors that the tests open themselves, and checks the byte
 * limit, the starting position, the kinds of file, cancellation and failing reads. readFailure()
 * reduces a call to its error kind, while tests that need the bytes call read() directly. Where an
 * error or a cancellation must fall at a chosen moment, a function passed as the last argument
 * stands in for the system's read. The file position afterwards tells how much was consumed. The
 * last two tests look at the token and the error type alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "core/preview_files.h"
#include "platform/unique_fd.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

// A failed open is not reported here: its -1 goes into the UniqueFd as it is. O_NONBLOCK makes no
// difference for a regular file.
UniqueFd openRead(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

// No value means that the read succeeded; its bytes are dropped. The descriptor is passed as a
// plain number and stays the caller's to close.
std::optional<PreviewFileError::Case> readFailure(int fd, std::int64_t limit,
                                                  const PreviewCancellation& token = PreviewCancellation()) {
  try {
    PreviewFiles::read(fd, limit, token);
    return std::nullopt;
  } catch (const PreviewFileError& error) {
    return error.kind();
  }
}

}  // namespace

TEST(PreviewFilesRead, SizesAgainstTheLimit) {
  struct Case {
    size_t size;
    std::int64_t limit;
    std::optional<PreviewFileError::Case> failure;
  };
  // The limit is inclusive: 10 bytes pass a limit of 10 and 11 do not. With a limit of 0 an empty
  // file still passes.
  const Case cases[] = {
      {0, 0, std::nullopt},
      {0, 10, std::nullopt},
      {10, 10, std::nullopt},
      {11, 10, PreviewFileError::limit},
      {200000, 200000, std::nullopt},  // several chunks, exactly at the limit
      {200001, 200000, PreviewFileError::limit},
  };
  TemporaryDirectory dir;
  for (const auto& c : cases) {
    std::string contents(c.size, 'x');
    // A running alphabet instead of one repeated letter, so that a lost or swapped chunk changes
    // the text, unless its length is a multiple of 26.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>('a' + i % 26);
    writeFile(dir / "file", contents);
    UniqueFd fd = openRead(dir / "file");
    ASSERT_TRUE(fd);
    if (c.failure) {
      EXPECT_EQ(readFailure(fd.get(), c.limit), c.failure) << c.size << " / " << c.limit;
    } else {
      Bytes bytes = PreviewFiles::read(fd.get(), c.limit, PreviewCancellation());
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), contents) << c.size;
    }
  }
}

TEST(PreviewFilesRead, ReadsFromTheCurrentPositionAndLeavesTheDescriptorOpen) {
  TemporaryDirectory dir;
  writeFile(dir / "file", "headerbody");
  UniqueFd fd = openRead(dir / "file");
  // Skips the six bytes of "header". read() must go on from there and not rewind, which is also
  // why the second call below finds nothing left.
  ASSERT_EQ(::lseek(fd.get(), 6, SEEK_SET), 6);
  Bytes bytes = PreviewFiles::read(fd.get(), 100, PreviewCancellation());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "body");
  EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1) << "the caller's descriptor must stay open";
  EXPECT_EQ(readFailure(fd.get(), 10), std::nullopt) << "nothing left to read is an empty result";
}

TEST(PreviewFilesRead, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TemporaryDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // With O_NONBLOCK a pipe opens for reading though it has no writer; without it this line would
  // wait forever.
  UniqueFd fifo(::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Delivers bytes without end. If it were read instead of refused by its kind, the error would be
  // `limit` and not unavailable.
  UniqueFd device(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  for (int fd : {fifo.get(), directory.get(), device.get()}) {
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readFailure(fd, 1 << 20), PreviewFileError::unavailable);
  }
  EXPECT_EQ(readFailure(-1, 10), PreviewFileError::unavailable) << "fstat failure";
}

TEST(PreviewFilesRead, CancelledTokenRefusesBeforeTheFirstRead) {
  TemporaryDirectory dir;
  writeFile(dir / "file", "text");
  UniqueFd fd = openRead(dir / "file");
  PreviewCancellation token;
  token.cancel();
  EXPECT_EQ(readFailure(fd.get(), 100, token), PreviewFileError::unavailable);
  // Moving by 0 from the current position changes nothing and returns the position.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0) << "no byte may have been read";
}

TEST(PreviewFilesRead, FileThatDeliversMoreThanItsReportedSizeFailsAfterOneExtraByte) {
  // Files under /proc report a size of 0 but deliver their text: exactly a regular
  // file that grew after its size was checked.
  UniqueFd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // The reported size of 0 passes any check made beforehand, so only counting the bytes as they
  // arrive can find that there are more than 100.
  EXPECT_EQ(readFailure(fd.get(), 100), PreviewFileError::limit);
  // The position is 100 + 1. The extra byte is needed: after exactly 100 a file that just fits
  // looks the same as one that goes on.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 101) << "reads stop one byte past the limit";
}

TEST(PreviewFilesRead, InterruptedReadsAreRetriedAndEveryOtherErrorFails) {
  // The read call fails as scripted (an error number per call, 0 for the real
  // read), and reads for real once the script has run out.
  struct Case {
    const char* name;
    std::vector<int> script;
    std::optional<PreviewFileError::Case> failure;
    size_t calls;  // read calls made, the failing ones included
  };
  const std::string contents(150000, 'x');  // three chunks, then the end of the file
  // The whole file takes four real reads, three chunks and the end. Four interruptions among them
  // make 8 calls, and five in a row before them make 9. Any other error ends the read at once, so
  // there the count is simply the position of that error in the script.
  const Case cases[] = {
      {"interrupted before every read", {EINTR, 0, EINTR, 0, EINTR, 0, EINTR, 0}, std::nullopt, 8},
      {"interrupted many times in a row", {EINTR, EINTR, EINTR, EINTR, EINTR}, std::nullopt, 9},
      {"would block at once", {EAGAIN}, PreviewFileError::unavailable, 1},
      {"would block after a chunk", {0, EAGAIN}, PreviewFileError::unavailable, 2},
      {"interrupted, then would block", {EINTR, EAGAIN}, PreviewFileError::unavailable, 2},
      {"input/output error", {0, 0, EIO}, PreviewFileError::unavailable, 3},
  };
  TemporaryDirectory dir;
  writeFile(dir / "file", contents);
  for (const auto& c : cases) {
    UniqueFd fd = openRead(dir / "file");
    size_t calls = 0;
    auto scripted = [&](int descriptor, void* buffer, std::size_t count) -> ssize_t {
      // A script needs to list the calls only up to its last failure.
      const int error = calls < c.script.size() ? c.script[calls] : 0;
      ++calls;
      if (error == 0) return ::read(descriptor, buffer, count);
      // Set right before returning, since the caller looks at errno after the -1 and another call
      // in between could change it.
      errno = error;
      return -1;
    };
    try {
      // The limit lies well above the 150000 bytes, so it cannot be the cause of a failure here.
      Bytes bytes = PreviewFiles::read(fd.get(), 200000, PreviewCancellation(), scripted);
      // Reports a read that succeeded where a failure was due. The catch below covers the
      // opposite, because an empty `failure` equals no error kind.
      EXPECT_EQ(c.failure, std::nullopt) << c.name;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), contents) << c.name;
    } catch (const PreviewFileError& error) {
      EXPECT_EQ(c.failure, error.kind()) << c.name;
    }
    // Shows a retry too many, which the result alone could hide.
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(PreviewFilesRead, AnInterruptedReadLooksAtTheCancellationBeforeTryingAgain) {
  TemporaryDirectory dir;
  writeFile(dir / "file", "text");
  UniqueFd fd = openRead(dir / "file");
  PreviewCancellation token;
  int calls = 0;
  // The request is cancelled while the first read is interrupted; a second
  // read would succeed.
  auto interrupted = [&](int descriptor, void* buffer, std::size_t count) -> ssize_t {
    if (++calls > 1) return ::read(descriptor, buffer, count);
    // Cancels the token that the running read() was given, before the interruption is reported, so
    // the cancellation is in place when read() decides whether to try again.
    token.cancel();
    errno = EINTR;
    return -1;
  };
  EXPECT_THROW(PreviewFiles::read(fd.get(), 100, token, interrupted), PreviewFileError);
  EXPECT_EQ(calls, 1);
}

TEST(PreviewCancellation, CheckPassesUntilCancelledAndFailsForever) {
  PreviewCancellation token;
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(token.check());
  token.cancel();
  // A second cancel must neither fail nor undo the first.
  token.cancel();
  for (int i = 0; i < 3; ++i) EXPECT_THROW(token.check(), PreviewFileError);
}

TEST(PreviewFileError, PlatformErrorCodeCarriesDomainAndCaseIndex) {
  struct Case {
    PreviewFileError::Case kind;
    int code;
  };
  // The numbers are written out, not taken from the enumerators, so that reordering the enum fails
  // here instead of silently changing the codes.
  for (auto [kind, code] : {Case{PreviewFileError::unavailable, 0}, Case{PreviewFileError::limit, 1},
                            Case{PreviewFileError::encoding, 2}}) {
    std::error_code error = makeErrorCode(PreviewFileError(kind));
    EXPECT_EQ(error.value(), code);
    EXPECT_STREQ(error.category().name(), "ZarnokQuickLook.PreviewFileError");
  }
  // Two errors made separately are equal when their kinds are.
  EXPECT_EQ(PreviewFileError(PreviewFileError::limit), PreviewFileError(PreviewFileError::limit));
  EXPECT_FALSE(PreviewFileError(PreviewFileError::limit) == PreviewFileError(PreviewFileError::encoding));
}
