// Arbitrary reference texts against a fixed tree of images, links, FIFOs and
// directories made at startup. An accepted image must lie at or below the
// document's directory, come with a known MIME type, and never be reached
// through a link; nothing may block or leak.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/preview_files.h"
#include "tests/support/test_images.h"

namespace {

namespace fs = std::filesystem;

class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "image-reference-fuzzer-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    const fs::path doc = root_ / "doc";
    write(root_ / "outside.png", testing_support::pngImage(3, 3));  // not an image of the tree
    write(doc / "notes.md", "# Notes\n");
    for (const char* name : {"a.png", "B.PNG", "img/a.png", "img/sub/c.jpg", "a%20b.png", "a?b.png", "a#b.png"}) {
      write(doc / name, png);
    }
    write(doc / "img/d.gif", gif);
    write(doc / "img/e.webp", webp);
    write(doc / "img/f.jpeg", jpeg);
    write(doc / "img/big.gif", testing_support::gifImage(20001, 1));
    write(doc / "text.png", "not an image");
    fs::create_symlink(doc / "a.png", doc / "link.png");
    fs::create_symlink(doc / "img", doc / "linkdir");
    fs::create_symlink(root_ / "outside.png", doc / "img/escape.png");
    fs::create_symlink(root_, doc / "img/up");
    fs::create_directories(doc / "dir.png");
    if (::mkfifo((doc / "pipe.png").c_str(), 0600) != 0) std::abort();
    if (::mkfifo((doc / "img/pipe").c_str(), 0600) != 0) std::abort();
    document_ = doc / "notes.md";
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& document() const { return document_; }
  // Whether `data` is one of the valid images of the tree.
  bool isImageOfTheTree(const Bytes& data) const {
    const std::string bytes(data.begin(), data.end());
    return bytes == png || bytes == gif || bytes == jpeg || bytes == webp;
  }

 private:
  static void write(const fs::path& path, std::string_view contents) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) std::abort();
  }

  const std::string png = testing_support::pngImage(2, 2);
  const std::string gif = testing_support::gifImage(2, 2);
  const std::string jpeg = testing_support::jpegImage(2, 2);
  const std::string webp = testing_support::webpImage(2, 2);
  fs::path root_;
  fs::path document_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static Tree tree;
  static const PreviewUrl document = PreviewUrl::fromPath(tree.document().string());
  const std::string_view reference(reinterpret_cast<const char*>(data), size);
  try {
    const auto image = PreviewFiles::image(reference, document);
    // Only the valid images of the tree can come back, and only by a plain
    // path: anything through a link or above the document would have to pass
    // through "link", "up" or "escape".
    if (!tree.isImageOfTheTree(image.data)) std::abort();
    if (image.mimeType != "image/png" && image.mimeType != "image/jpeg" && image.mimeType != "image/gif" &&
        image.mimeType != "image/webp") {
      std::abort();
    }
    if (reference.find("link") != std::string_view::npos || reference.find("up/") != std::string_view::npos ||
        reference.find("escape") != std::string_view::npos) {
      std::abort();
    }
  } catch (const PreviewFileError&) {
  }
  return 0;
}
