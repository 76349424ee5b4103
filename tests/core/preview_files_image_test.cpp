/*
 * Builds a small tree of images around a document and asks PreviewFiles::image to resolve
 * references from it, checking which are answered with a MIME type and which are refused. Calls go
 * through resolve(), which turns the result or the error into an Outcome and compares the number
 * of open descriptors before and after. The fixture sets up the tree anew for each test, and the
 * tests add their own files, links and nodes to it. OpenWatch gives evidence from inotify where
 * the result alone cannot tell an early refusal from a late one.
 */
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/preview_files.h"
#include "platform/unique_fd.h"
#include "tests/support/test_images.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

// The MIME type of an accepted image, or the error of a refusal.
using Outcome = std::variant<std::string, PreviewFileError::Case>;
// Bad references, missing files, links, wrong contents and too many pixels all share this kind. In
// these tests only a file with too many bytes is reported differently, as `limit`.
constexpr auto refused = PreviewFileError::unavailable;

std::string describe(const Outcome& outcome) {
  if (const auto* kind = std::get_if<PreviewFileError::Case>(&outcome)) return "error " + std::to_string(*kind);
  return std::get<std::string>(outcome);
}

// Resolves one reference and checks that no descriptor outlives the call.
Outcome resolve(std::string_view reference, const PreviewUrl& document,
                const PreviewCancellation& token = PreviewCancellation(), Bytes* data = nullptr) {
  // The second count comes after the try block, when the image or the error has been destroyed and
  // can no longer hold a descriptor.
  const int before = testing_support::openDescriptorCount();
  Outcome outcome;
  try {
    auto image = PreviewFiles::image(reference, document, token);
    // Moving the bytes out leaves image.mimeType intact for the next line. After a refusal *data
    // keeps what it held before.
    if (data) *data = std::move(image.data);
    outcome = image.mimeType;
  } catch (const PreviewFileError& error) {
    outcome = error.kind();
  }
  EXPECT_EQ(testing_support::openDescriptorCount(), before) << "descriptor leaked for " << reference;
  return outcome;
}

// Reports whether anything in a directory, or the directory itself, was opened
// since the last question: the proof that a refusal came before the file system.
class OpenWatch {
 public:
  // IN_NONBLOCK is what lets sawOpen() finish: on an empty queue read() then fails at once instead
  // of waiting for an event.
  explicit OpenWatch(const fs::path& directory) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_TRUE(fd_);
    // A watch on a directory covers the directory and its direct entries, not what lies in
    // subdirectories. Opening doc/img shows up in a watch on doc; opening a.png inside it does
    // not.
    EXPECT_GE(::inotify_add_watch(fd_.get(), directory.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  // Empties the queue, so each answer covers only the time since the last one. The events
  // themselves are not looked at: any of them means that something was opened or read.
  bool sawOpen() {
    // read() fails when the next event does not fit. An event takes 16 bytes plus a name of at
    // most 256, so 4096 bytes hold several. The alignment is the one the kernel's event structure
    // needs.
    alignas(inotify_event) std::array<char, 4096> events{};
    bool seen = false;
    while (::read(fd_.get(), events.data(), events.size()) > 0) seen = true;
    return seen;
  }

 private:
  // Counts as an open descriptor too, but stays open across a whole resolve() call, so both of its
  // counts include it.
  UniqueFd fd_;
};

// root/
//   outside.png                 a valid image above the document's directory
//   doc/notes.md                the document
//   doc/img/a.png, img/A.PNG, img/sub/b.gif
//   doc/...                     valid images under names that must be refused
class PreviewFilesImage : public ::testing::Test {
 protected:
  // Relies on writeFile to create missing parent directories, since nothing else makes doc,
  // doc/img or doc/img/sub. img/a.png and img/A.PNG are two files only where the file system tells
  // case apart.
  void SetUp() override {
    png = testing_support::pngImage(4, 3);
    writeFile(root / "outside.png", png);
    writeFile(doc / "notes.md", "# Notes\n");
    for (const char* name : {"img/a.png", "img/A.PNG", "photo.jpg", "bild-\xC3\xA4.png"}) writeFile(doc / name, png);
    writeFile(doc / "img/sub/b.gif", testing_support::gifImage(4, 3));
    writeFile(doc / "p.jpeg", testing_support::jpegImage(4, 3));
    using testing_support::JpegQuirk;
    // This file and the next are slightly out of form, yet must be accepted: a check that took
    // every decoder warning for an error would lose them.
    writeFile(doc / "stray.jpg", testing_support::jpegImage(4, 3, JpegQuirk::strayBytesBeforeMarker));
    writeFile(doc / "jfif201.jpg", testing_support::jpegImage(4, 3, JpegQuirk::jfifVersion201));
    writeFile(doc / "w.webp", testing_support::webpImage(4, 3));
  }

  PreviewUrl document() const { return PreviewUrl::fromPath((doc / "notes.md").string()); }

  TemporaryDirectory root;
  // Computed from root, so root has to stay declared before it: members are initialized in the
  // order of their declaration.
  fs::path doc = root / "doc";
  std::string png;
};

}  // namespace

TEST_F(PreviewFilesImage, ResolvesPlainRelativePathsOnly) {
  // Each refused reference would lead to a valid image if it were taken
  // literally or cleaned up, so only the check itself can refuse it.
  for (const char* name : {"a.png?x=1", "a.png#top", "a?b.png", "a#b.png", "a%ZZ.png", "a%2.png", "img\\a.png",
                           "C:\\img\\a.png", "a:b.png", "a\tb.png", "a\x7f.png", "a.svg", "a.bmp", "a.tiff", "noext",
                           "png"}) {
    writeFile(doc / name, png);
  }
  // One row uses this path as it is. Another drops its leading slash and puts %2F there, which
  // decodes to the same absolute path.
  const std::string absolute = (doc / "img/a.png").string();
  struct Case {
    std::string reference;
    Outcome expected;
  };
  // Escapes are decoded before the path is judged, so an escaped form fares like the bare one:
  // img%2Fa.png is two pieces, %2E%2E is "..", and a%3Ab.png holds a colon. A percent sign needs
  // two hex digits after it, which "a%2.png" and "img%2" do not have.
  const Case cases[] = {
      {"img/a.png", "image/png"},
      {"img/A.PNG", "image/png"},
      {"img%2Fa.png", "image/png"},
      {"%69mg/a.png", "image/png"},
      {"img/sub/b.gif", "image/gif"},
      {"p.jpeg", "image/jpeg"},
      {"stray.jpg", "image/jpeg"},    // read by libjpeg with a warning
      {"jfif201.jpg", "image/jpeg"},  // likewise
      {"w.webp", "image/webp"},
      {"photo.jpg", "image/jpeg"},  // PNG bytes: the type comes from the name
      {"bild-\xC3\xA4.png", "image/png"},
      {"bild-%C3%A4.png", "image/png"},
      {"missing.png", refused},
      {"../outside.png", refused},
      {"%2E%2E/outside.png", refused},
      {"img/../img/a.png", refused},
      {"./img/a.png", refused},
      {"img/./a.png", refused},
      {"img//a.png", refused},
      {"img/a.png/", refused},
      {"a%ZZ.png", refused},
      {"a%2.png", refused},
      {"img%2", refused},
      {"%FF.png", refused},  // decodes to bytes that are not UTF-8
      {"https://example.com/a.png", refused},
      {"data:image/png;base64,iVBORw0KGgo=", refused},
      {absolute, refused},
      {"%2F" + absolute.substr(1), refused},
      {"C:\\img\\a.png", refused},
      {"img\\a.png", refused},
      {"img%5Ca.png", refused},
      {"a:b.png", refused},
      {"a%3Ab.png", refused},
      {"a.png?x=1", refused},
      {"a.png#top", refused},
      {"a%3Fb.png", refused},
      {"a%23b.png", refused},
      {"a%00.png", refused},
      {"a\tb.png", refused},
      {"a\x7f.png", refused},
      {"", refused},
      {"a.svg", refused},
      {"a.bmp", refused},
      {"a.tiff", refused},
      {"noext", refused},
      {"png", refused},
  };
  for (const auto& c : cases) {
    const Outcome outcome = resolve(c.reference, document());
    EXPECT_EQ(outcome, c.expected) << "'" << c.reference << "': got " << describe(outcome);
  }
}

TEST_F(PreviewFilesImage, TextRefusalsComeBeforeAnyFileIsOpened) {
  // Set up after the fixture has written its files, whose opens would otherwise be counted.
  OpenWatch watch(doc);
  // The list type is spelled out so that a built string can stand among the literals. That last
  // reference is one byte over the length limit, and has no extension either.
  for (const std::string& reference : std::initializer_list<std::string>{
           "../outside.png", "%2E%2E/outside.png", "a%ZZ.png", "https://example.com/a.png", "/etc/passwd.png",
        "C:\\img\\a.png", "a.png?x=1", "a.png#top", "a%3Fb.png", "img//a.png", "a.svg", "a.bmp", "a.tiff", "noext",
        std::string(2049, 'a')}) {
    EXPECT_EQ(resolve(reference, document()), Outcome(refused)) << reference;
    EXPECT_FALSE(watch.sawOpen()) << "'" << reference << "' reached the file system";
  }
  // The watch does see what reaches the disk, even a reference that then fails.
  EXPECT_EQ(resolve("missing.png", document()), Outcome(refused));
  // missing.png does not exist and cannot be opened itself, so what the watch saw is the lookup
  // opening something that does exist, such as doc. This shows that the silence in the loop above
  // means something.
  EXPECT_TRUE(watch.sawOpen());
  EXPECT_EQ(resolve("photo.jpg", document()), Outcome("image/jpeg"));
  EXPECT_TRUE(watch.sawOpen());
}

TEST_F(PreviewFilesImage, ReferenceLengthAndPieceCountLimits) {
  // 2048 bytes: eight directories of 250 characters, then a 40-byte name.
  const std::string plainDirectory(250, 'd');
  std::string atLimit;
  // Eight times 251 bytes are 2008, and the name's 36 + 4 make 2048. A directory name of 250 bytes
  // stays below the 255 that Linux file systems commonly allow.
  for (int i = 0; i < 8; ++i) atLimit += plainDirectory + "/";
  atLimit += std::string(36, 'f') + ".png";
  // 2049 bytes, but only 1049 characters: the limit counts UTF-8 bytes.
  std::string accented;
  // 125 characters of two bytes each are again 250 bytes, so this path differs from the first by a
  // single byte in length: 2008 + 37 + 4 = 2049.
  for (int i = 0; i < 125; ++i) accented += "\xC3\xA9";
  std::string overLimit;
  for (int i = 0; i < 8; ++i) overLimit += accented + "/";
  overLimit += std::string(37, 'f') + ".png";
  // Guards the arithmetic above; a slip there would leave the limit itself untested.
  ASSERT_EQ(atLimit.size(), 2048u);
  ASSERT_EQ(overLimit.size(), 2049u);

  std::string thirtyTwo, thirtyThree;
  for (int i = 0; i < 31; ++i) thirtyTwo += "p/";
  // Taken before the file name is appended: 31 directories and a name are 32 pieces, and one more
  // "p/" makes 33.
  thirtyThree = thirtyTwo + "p/";
  thirtyTwo += "a.png";
  thirtyThree += "a.png";

  // The paths beyond the limits are written as real images too, so only the limits can refuse
  // them.
  for (const auto& path : {atLimit, overLimit, thirtyTwo, thirtyThree}) writeFile(doc / path, png);
  const struct {
    const char* name;
    const std::string& reference;
    Outcome expected;
  } cases[] = {
      {"2048 bytes", atLimit, "image/png"},
      {"2049 bytes", overLimit, refused},
      {"32 pieces", thirtyTwo, "image/png"},
      {"33 pieces", thirtyThree, refused},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.reference, document()), c.expected) << c.name;
}

TEST_F(PreviewFilesImage, SymbolicLinksBelowTheDocumentDirectoryAreRefused) {
  // Each of these links leads to something valid. Following it would give an image, so a refusal
  // shows that the link itself was noticed, be it the last piece or one in the middle.
  fs::create_symlink(doc / "img/a.png", doc / "link.png");
  fs::create_symlink(doc / "img", doc / "linkdir");
  fs::create_symlink(doc / "img/sub", doc / "img/inner");
  fs::create_symlink(root / "outside.png", doc / "escape.png");
  // These two lie above the document's directory and are used to reach the document, not the
  // image. Links on that part of the way are allowed.
  fs::create_symlink(doc, root / "alias");
  fs::create_symlink(root.path(), root / "loop");
  // Carries an image's extension, like the pipe below, so that its kind must refuse it and not its
  // name.
  fs::create_directory(doc / "folder.png");
  ASSERT_EQ(::mkfifo((doc / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((doc / "pipedir").c_str(), 0600), 0);

  const PreviewUrl throughAlias = PreviewUrl::fromPath((root / "alias/notes.md").string());
  // loop points back to root, so loop/loop/doc passes through the same link twice and still ends
  // in doc.
  const PreviewUrl throughLoop = PreviewUrl::fromPath((root / "loop/loop/doc/notes.md").string());
  const struct {
    const char* reference;
    // The rows bind this to the temporary that document() returns. Brace initialization of an
    // aggregate extends the temporary's life to that of the array; a constructor taking a
    // reference would leave it dangling.
    const PreviewUrl& document;
    Outcome expected;
  } cases[] = {
      {"link.png", document(), refused},
      {"escape.png", document(), refused},
      {"linkdir/a.png", document(), refused},
      {"img/inner/b.gif", document(), refused},
      {"img/sub/b.gif", document(), "image/gif"},
      {"img/a.png", throughAlias, "image/png"},  // the document's own directory may be a link
      {"img/a.png", throughLoop, "image/png"},
      {"folder.png", document(), refused},
      {"pipe.png", document(), refused},  // would block here if opened for reading without O_NONBLOCK
      {"pipedir/a.png", document(), refused},
      {"notes.md/a.png", document(), refused},
  };
  for (const auto& c : cases) {
    const Outcome outcome = resolve(c.reference, c.document);
    EXPECT_EQ(outcome, c.expected) << c.reference << " from " << c.document.path() << ": got " << describe(outcome);
  }
}

TEST_F(PreviewFilesImage, PipesAndDevicesAreRefusedWithoutBeingOpened) {
  // Even a non-blocking open of a FIFO wakes a writer waiting on it, and opening
  // a device node may act on the device: neither may be opened at all.
  ASSERT_EQ(::mkfifo((doc / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((doc / "img/pipedir").c_str(), 0600), 0);
  // Pairs each reference with the node to watch. In the second it is the pipe in the middle of the
  // path, since nothing can lie below a pipe.
  std::vector<std::pair<std::string, fs::path>> cases = {{"pipe.png", doc / "pipe.png"},
                                                         {"img/pipedir/a.png", doc / "img/pipedir"}};
  // Making a device node takes privilege; /dev/zero's numbers where it is granted.
  if (::mknod((doc / "zero.png").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    // Where mknod is not permitted, the test goes on with the two pipes alone.
    cases.emplace_back("zero.png", doc / "zero.png");
  }
  for (const auto& [reference, node] : cases) {
    // Watches the node and not its directory, because a lookup may well open the directory on its
    // way.
    OpenWatch watch(node);
    EXPECT_EQ(resolve(reference, document()), Outcome(refused)) << reference;
    EXPECT_FALSE(watch.sawOpen()) << reference << " was opened";
  }
}

// Two limits act separately. 20001 by 1 has hardly any area and fails by its side; 7000 by 7000
// has short sides and fails by its 49000000 pixels. 20000 by 2000 is 40000000 and passes. For
// WebP, 16383 by 2441 is 39990903 and passes, while one row more gives 40007286 and is refused.
TEST_F(PreviewFilesImage, PixelSizeLimitsForEveryFormat) {
  const struct {
    const char* name;
    std::string bytes;
    Outcome expected;
  } cases[] = {
      {"a.png", testing_support::pngImage(20000, 2000), "image/png"},
      {"b.png", testing_support::pngImage(20001, 1), refused},
      {"c.png", testing_support::pngImage(7000, 7000), refused},
      {"d.png", testing_support::pngImage(1, 20000), "image/png"},
      {"a.jpg", testing_support::jpegImage(20000, 2000), "image/jpeg"},
      {"b.jpg", testing_support::jpegImage(20001, 1), refused},
      {"c.jpg", testing_support::jpegImage(7000, 7000), refused},
      {"a.gif", testing_support::gifImage(20000, 2000), "image/gif"},
      {"b.gif", testing_support::gifImage(20001, 1), refused},
      {"c.gif", testing_support::gifImage(7000, 7000), refused},
      // WebP stops at 16383 pixels a side; its area limit still applies.
      {"a.webp", testing_support::webpImageStating(16383, 2441), "image/webp"},
      {"b.webp", testing_support::webpImageStating(16383, 2442), refused},
      {"c.webp", testing_support::webpImageStating(7000, 7000), refused},
  };
  for (const auto& c : cases) {
    writeFile(doc / c.name, c.bytes);
    EXPECT_EQ(resolve(c.name, document()), c.expected) << c.name;
  }
}

TEST_F(PreviewFilesImage, FileSizeLimitAndContentsThatAreNoImage) {
  std::string atLimit = png;
  // Padding after the image's end must neither spoil the image nor be cut off: the whole file is
  // expected back below.
  atLimit.resize(static_cast<size_t>(PreviewFiles::imageLimit), '\0');  // trailing bytes after the image
  writeFile(doc / "at-limit.png", atLimit);
  // One byte more changes the kind of error, so a caller can tell a file that is too large from
  // one that is no image.
  writeFile(doc / "over-limit.png", atLimit + '\0');
  writeFile(doc / "text.png", "# not an image\n");
  writeFile(doc / "empty.png", "");
  // Twenty bytes end inside the first chunk of a PNG: 8 of signature, 8 of chunk length and type,
  // and 4 of width. The height is missing.
  writeFile(doc / "truncated.png", png.substr(0, 20));

  Bytes data;
  EXPECT_EQ(resolve("at-limit.png", document(), PreviewCancellation(), &data), Outcome("image/png"));
  EXPECT_EQ(data.size(), static_cast<size_t>(PreviewFiles::imageLimit));
  // Compares the image's own bytes only; the rest is the padding.
  EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(png.size())), png);
  EXPECT_EQ(resolve("over-limit.png", document()), Outcome(PreviewFileError::limit));
  for (const char* name : {"text.png", "empty.png", "truncated.png"}) {
    EXPECT_EQ(resolve(name, document()), Outcome(refused)) << name;
  }
}

TEST_F(PreviewFilesImage, ReturnsTheFileBytesUnchanged) {
  Bytes data;
  EXPECT_EQ(resolve("img/a.png", document(), PreviewCancellation(), &data), Outcome("image/png"));
  // `png` is the string that SetUp wrote, so an image decoded and encoded again would show up as a
  // difference.
  EXPECT_EQ(std::string(data.begin(), data.end()), png);
}

// Each call has one obstacle: a cancelled token, a document on another host, and a document
// directory that does not exist. The reference is valid from the real document.
TEST_F(PreviewFilesImage, CancelledRequestAndForeignDocumentAreRefused) {
  PreviewCancellation token;
  token.cancel();
  EXPECT_EQ(resolve("img/a.png", document(), token), Outcome(refused));
  EXPECT_EQ(resolve("img/a.png", PreviewUrl::parse("file://example.com/doc/notes.md")), Outcome(refused));
  EXPECT_EQ(resolve("img/a.png", PreviewUrl::fromPath((root / "missing/notes.md").string())), Outcome(refused));
}
