/*
 * Feeds ImageReader::firstFrameSize small generated PNG, JPEG, GIF and WebP images, whole, cut
 * short or corrupted, and compares the size it reports or its refusal. Inputs go through sizeOf,
 * which views a string's bytes without copying them. Tests that also care about what the image
 * libraries print wrap their calls in standardErrorDuring, which swaps the process's standard
 * error descriptor for a file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/image_reader.h"
#include "platform/unique_fd.h"
#include "tests/support/test_images.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GifLayout;

// The span only borrows the bytes, so they must outlive the call; a temporary passed by a caller
// lasts until the end of its full expression, which is enough.
std::optional<ImageReader::PixelSize> sizeOf(std::string_view bytes) {
  return ImageReader::firstFrameSize(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Runs `body` with this process's standard error redirected to a file, and
// returns what was written there.
std::string standardErrorDuring(const std::function<void()>& body) {
  testing_support::TemporaryDirectory dir;
  const auto path = dir / "stderr";
  // Flushed before the switch so that text buffered earlier does not land in the capture.
  std::fflush(stderr);
  // Keeps the original stream open under another descriptor, the only way back after dup2 replaces
  // it. Working on the descriptor rather than on a C++ stream also catches what C libraries write
  // to stderr.
  UniqueFd saved(::dup(STDERR_FILENO));
  UniqueFd capture(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_TRUE(saved && capture);
  ::dup2(capture.get(), STDERR_FILENO);
  body();
  // Flushed while the descriptor still leads to the file; later, the body's buffered output would
  // go to the real standard error and be missed.
  std::fflush(stderr);
  ::dup2(saved.get(), STDERR_FILENO);
  // Read before dir is destroyed, which removes the file.
  return testing_support::readFile(path);
}

struct Sample {
  const char* name;
  std::string bytes;
};

// One small real image per format, 5 × 3 pixels.
std::vector<Sample> samples() {
  return {{"png", testing_support::pngImage(5, 3)},
          {"jpeg", testing_support::jpegImage(5, 3)},
          {"gif", testing_support::gifImage(5, 3)},
          {"webp", testing_support::webpImage(5, 3)}};
}

}  // namespace

// Width and height differ, so a reader that swaps them fails.
TEST(ImageReader, ReportsTheFirstFrameSizeOfEachFormat) {
  for (const auto& sample : samples()) {
    const auto size = sizeOf(sample.bytes);
    ASSERT_TRUE(size) << sample.name;
    EXPECT_EQ(size->width, 5) << sample.name;
    EXPECT_EQ(size->height, 3) << sample.name;
  }
}

TEST(ImageReader, ReportsWhatTheHeaderStatesWithoutDecodingPixels) {
  // The stated sizes are far beyond what the few compressed bytes could hold.
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t width, height;
  };
  const Case cases[] = {
      {"webp 16383 x 2441", testing_support::webpImageStating(16383, 2441), 16383, 2441},
      {"webp 7000 x 7000", testing_support::webpImageStating(7000, 7000), 7000, 7000},
      {"png 30000 x 1", testing_support::pngImage(30000, 1), 30000, 1},
  };
  // Decoding 7000 x 7000 at four bytes a pixel would take 196 MB, while the size is already in the
  // header.
  for (const auto& c : cases) {
    const auto size = sizeOf(c.bytes);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
  }
}

TEST(ImageReader, AcceptsWhatLibjpegReadsWithWarningsAndRefusesItsErrors) {
  using testing_support::JpegQuirk;
  const std::string stray = testing_support::jpegImage(7, 2, JpegQuirk::strayBytesBeforeMarker);
  // The frame header's precision byte set to 0 behind the same stray bytes: an
  // error after a warning is still an error.
  std::string strayThenBadFrame = stray;
  // FF C0 marks a baseline frame header. Two length bytes follow the marker, which puts the
  // precision byte at offset 4.
  const size_t frame = strayThenBadFrame.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  strayThenBadFrame[frame + 4] = 0;
  struct Case {
    const char* name;
    std::string bytes;
    // Empty when the input must be refused.
    std::optional<std::int64_t> width;
  };
  const std::string version201 = testing_support::jpegImage(7, 2, JpegQuirk::jfifVersion201);
  const Case cases[] = {
      {"stray bytes before a marker", stray, 7},
      {"JFIF version 2.01", version201, 7},
      {"stray bytes, then a frame header libjpeg cannot read", strayThenBadFrame, std::nullopt},
      {"JFIF version 2.01, cut before the frame header", version201.substr(0, 30), std::nullopt},
  };
  std::string output = standardErrorDuring([&] {
    for (const auto& c : cases) {
      const auto size = sizeOf(c.bytes);
      EXPECT_EQ(size.has_value(), c.width.has_value()) << c.name;
      // Presence is compared above; the sizes are read only when both sides have one, so a
      // mismatch is reported without touching an empty optional.
      if (size && c.width) {
        EXPECT_EQ(size->width, *c.width) << c.name;
        EXPECT_EQ(size->height, 2) << c.name;
      }
    }
  });
  EXPECT_EQ(output, "") << "warnings must not be printed";
}

TEST(ImageReader, GifSizeCoversTheCanvasAndTheFirstFrame) {
  struct Case {
    const char* name;
    GifLayout layout;
    std::int64_t width, height;
  };
  // The size reaches to the far edge of canvas or first frame, whichever is greater. In the
  // overhanging case the frame ends at 8 + 5 = 13 across and 6 + 7 = 13 down, past the canvas's
  // 10. Further frames do not add to it.
  const Case cases[] = {
      {"frame inside the canvas", {.width = 40, .height = 30, .frameLeft = 2, .frameTop = 3, .frameWidth = 4, .frameHeight = 5}, 40, 30},
      {"frame overhanging the canvas", {.width = 10, .height = 10, .frameLeft = 8, .frameTop = 6, .frameWidth = 5, .frameHeight = 7}, 13, 13},
      {"several frames", {.width = 6, .height = 4, .frames = 3}, 6, 4},
  };
  for (const auto& c : cases) {
    const auto size = sizeOf(testing_support::gifImage(c.layout));
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
  }
}

TEST(ImageReader, RefusesWhatIsNotAnImageWithAFrame) {
  const std::string png = testing_support::pngImage(5, 3);
  std::string corruptHeader = png;
  corruptHeader[20] ^= 0x01;  // inside IHDR: its checksum no longer matches
  // The RIFF text gives its length because it holds zero bytes, and a plain literal would end
  // after five characters. The JPEG one is a start marker followed directly by the end marker.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "# A note\n\nNot an image at all.\n"},
      {"png signature alone", png.substr(0, 8)},
      {"png header checksum wrong", corruptHeader},
      {"gif without any frame", testing_support::gifImage(GifLayout{.width = 5, .height = 3, .frames = 0})},
      {"riff that is not webp", std::string("RIFF\x04\0\0\0WAVE", 12)},
      {"jpeg markers without a frame", std::string("\xFF\xD8\xFF\xD9", 4)},
  };
  for (const auto& c : cases) EXPECT_FALSE(sizeOf(c.bytes)) << c.name;
}

TEST(ImageReader, TruncationNeverCrashesAndACutHeaderIsRefused) {
  for (const auto& sample : samples()) {
    // Cut before the size fields are complete (PNG: inside IHDR; JPEG: before
    // the frame header; GIF: inside the screen descriptor; WebP: inside the
    // frame header).
    EXPECT_FALSE(sizeOf(sample.bytes.substr(0, 20))) << sample.name;
    EXPECT_FALSE(sizeOf(sample.bytes.substr(0, 10))) << sample.name;
    // Every other cut must at least come back, with whatever answer the header allows.
    for (size_t length = 0; length < sample.bytes.size(); ++length) {
      const auto size = sizeOf(sample.bytes.substr(0, length));
      // Both answers are allowed, but a size that is reported has to be the true one: a cut may
      // lose the answer, never change it.
      if (size) {
        EXPECT_EQ(size->width, 5) << sample.name << " cut at " << length;
      }
    }
  }
}

TEST(ImageReader, LibraryErrorsAndWarningsStaySilent) {
  std::string png = testing_support::pngImage(5, 3);
  std::string corruptHeader = png;
  // Byte 20 is the first byte of the PNG height: 8 of signature, 4 of length, 4 of type and 4 of
  // width come before it.
  corruptHeader[20] ^= 0x01;
  std::string jpeg = testing_support::jpegImage(5, 3);
  std::string corruptJpeg = jpeg.substr(0, jpeg.size() / 2);
  // Byte 4 is the high byte of the first segment's length, which now claims at least 0x7f00 =
  // 32512 bytes, far more than the 30 passed on below.
  corruptJpeg[4] = '\x7f';
  std::string gif = testing_support::gifImage(5, 3);
  const std::string output = standardErrorDuring([&] {
    EXPECT_FALSE(sizeOf(corruptHeader));
    // The header chunk with its checksum ends at byte 33, so this cut falls inside the checksum.
    EXPECT_FALSE(sizeOf(png.substr(0, 30)));
    EXPECT_FALSE(sizeOf(corruptJpeg.substr(0, 30)));
    EXPECT_FALSE(sizeOf(gif.substr(0, 12)));
    // The answers are ignored in these sweeps; only what the libraries print on the way matters.
    for (size_t length = 0; length < png.size(); ++length) sizeOf(png.substr(0, length));
    for (size_t length = 0; length < jpeg.size(); ++length) sizeOf(jpeg.substr(0, length));
  });
  EXPECT_EQ(output, "");
}
