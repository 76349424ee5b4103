/*
 * Drives FontPublisher::readInput with real descriptors and checks both the bytes it returns and
 * the kind of PreviewFileError it throws. Regular files come from a helper that sizes them around
 * FontPublisher::inputLimit, while a pipe and a directory cover input that has no known length or
 * cannot be read. Each test owns its descriptor through UniqueFd, so readInput only borrows the
 * number.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/preview_file_error.h"
#include "platform/unique_fd.h"
#include "publisher/font_publisher.h"
#include "tests/support/test_support.h"

namespace {

// A file of `size` zero bytes (sparse, so cheap to make), opened for reading.
UniqueFd fileOfSize(const testing_support::TemporaryDirectory& directory, std::int64_t size) {
  const auto path = directory / "input";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_TRUE(fd.valid());
  EXPECT_EQ(::ftruncate(fd.get(), size), 0);
  ::lseek(fd.get(), 0, SEEK_SET);
  return fd;
}

}  // namespace

TEST(FontPublisherInputTest, ReadsAnInputOfExactlyTheLimitWhole) {
  testing_support::TemporaryDirectory directory;
  UniqueFd fd = fileOfSize(directory, FontPublisher::inputLimit);
  const Bytes input = FontPublisher::readInput(fd.get());
  EXPECT_EQ(static_cast<std::int64_t>(input.size()), FontPublisher::inputLimit);
}

TEST(FontPublisherInputTest, RefusesOneByteMoreAfterReadingJustThatByte) {
  testing_support::TemporaryDirectory directory;
  // The 1000 spare bytes separate stopping at the limit from running into the end of the file: a
  // reader that took everything would leave the offset at inputLimit + 1000.
  UniqueFd fd = fileOfSize(directory, FontPublisher::inputLimit + 1000);
  try {
    FontPublisher::readInput(fd.get());
    FAIL() << "accepted";
  } catch (const PreviewFileError& error) {
    EXPECT_EQ(error.kind(), PreviewFileError::limit);
  }
  // The one extra byte is what proves the input too long, so the offset ends exactly one past the
  // limit.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), FontPublisher::inputLimit + 1);
}

TEST(FontPublisherInputTest, ReadsAPipeToItsEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd reader(ends[0]), writer(ends[1]);
  const std::string text = "{\"files\": []}";
  ASSERT_EQ(::write(writer.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Closing the only write end is what gives the reader an end of file; otherwise readInput would
  // block after the 13 bytes.
  writer.reset();
  const Bytes input = FontPublisher::readInput(reader.get());
  EXPECT_EQ(std::string(input.begin(), input.end()), text);
}

TEST(FontPublisherInputTest, EmptyInputIsEmpty) {
  testing_support::TemporaryDirectory directory;
  UniqueFd fd = fileOfSize(directory, 0);
  EXPECT_TRUE(FontPublisher::readInput(fd.get()).empty());
}

TEST(FontPublisherInputTest, AnUnreadableDescriptorIsUnavailable) {
  testing_support::TemporaryDirectory directory;
  // Opening a directory read-only succeeds and only read() on it fails, so the error comes from
  // reading.
  UniqueFd fd(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  try {
    FontPublisher::readInput(fd.get());
    FAIL() << "accepted";
  } catch (const PreviewFileError& error) {
    EXPECT_EQ(error.kind(), PreviewFileError::unavailable);
  }
}
