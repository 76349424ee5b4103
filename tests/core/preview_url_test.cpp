/*
 * Checks how PreviewUrl::parse turns an argument into a file path: which spellings of a file URI
 * are accepted, that other text is taken as a path from the current directory, and that dot
 * segments are left for the kernel to resolve. The first two tests compare only text and need no
 * files; the last builds a tree with a symbolic link and reads the document the URL leads to.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/preview_files.h"
#include "core/preview_url.h"
#include "tests/support/test_support.h"

namespace {

// Runs the test from `directory`, and back from where it started afterwards.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    // The current directory is shared by the whole process. previous_ was read before this line,
    // so the destructor has the right place to return to.
    std::filesystem::current_path(directory);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace

TEST(PreviewUrl, ArgumentsBecomeFileUrlsOrNot) {
  struct Case {
    std::string text;
    bool isFile;
    std::string path;
    std::string extension;
  };
  // Percent escapes become bytes, so %20 is a space and %E9 a single byte, while %zz and %00 make
  // the text no file URL. A query and a fragment are left out of the path. The name .md has the
  // extension md here, unlike in std::filesystem, where a leading dot starts no extension.
  const Case cases[] = {
      {"/notes/a.md", true, "/notes/a.md", "md"},
      {"/notes/../a.md", true, "/notes/../a.md", "md"},  // the kernel resolves "..", after links
      {"/notes/./a.md", true, "/notes/./a.md", "md"},
      {"file:///notes/a.md", true, "/notes/a.md", "md"},
      {"file:///notes/sub/../a.md", true, "/notes/sub/../a.md", "md"},
      {"file://localhost/notes/My%20Note.Markdown", true, "/notes/My Note.Markdown", "Markdown"},
      {"file://LOCALHOST/notes/a.md", true, "/notes/a.md", "md"},
      {"File://LocalHost/notes/a.md", true, "/notes/a.md", "md"},
      {"FILE:///notes/a.md", true, "/notes/a.md", "md"},
      {"file:///notes/a.md?x=1#y", true, "/notes/a.md", "md"},
      {"file:///notes/README", true, "/notes/README", ""},
      {"file:///notes/.md", true, "/notes/.md", "md"},
      {"file://server/notes/a.md", false, "", ""},
      {"file://localhost.example/notes/a.md", false, "", ""},
      {"file:notes/a.md", false, "", ""},
      {"file:///notes/bad%zz.md", false, "", ""},
      {"file:///notes/nul%00.md", false, "", ""},
      // A path is bytes: a Latin-1 name is a file like any other.
      {"file:///notes/caf%E9.md", true, "/notes/caf\xE9.md", "md"},
      {"file:///notes/%FF%FE.md", true, "/notes/\xFF\xFE.md", "md"},
  };
  for (const auto& c : cases) {
    PreviewUrl url = PreviewUrl::parse(c.text);
    EXPECT_EQ(url.isFileUrl(), c.isFile) << c.text;
    EXPECT_EQ(url.path(), c.path) << c.text;
    EXPECT_EQ(url.pathExtension(), c.extension) << c.text;
  }
}

TEST(PreviewUrl, AnythingButAFileUriIsAPathFromTheCurrentDirectory) {
  // Names that look like URLs are names all the same: only "file:" makes a URI.
  for (std::string relative : {"notes/a.md", "my notes/2024:01.md", "./a.md", "../a.md", "t/link/../x.md",
                               "todo:today.md", "https://example.com/a.md", "data:text/markdown,hi"}) {
    PreviewUrl url = PreviewUrl::parse(relative);
    ASSERT_TRUE(url.isFileUrl()) << relative;
    // Joined as text with nothing resolved: from /w, "../a.md" has to give /w/../a.md.
    EXPECT_EQ(url.path(), std::filesystem::current_path().string() + "/" + relative);
  }
}

TEST(PreviewUrl, DotDotAfterASymbolicLinkLeadsWhereTheKernelGoes) {
  // t/link points at other/deep, so t/link/.. is other, not t.
  testing_support::TemporaryDirectory root;
  testing_support::writeFile(root / "t/x.md", "# beside the link\n");
  testing_support::writeFile(root / "other/x.md", "# where the kernel goes\n");
  std::filesystem::create_directories(root / "other/deep");
  std::filesystem::create_directory_symlink(root / "other/deep", root / "t/link");
  // Declared after `root` and so destroyed first: the process leaves the directory before `root`
  // is destroyed.
  WorkingDirectory inRoot(root.path());
  // Shortening this text would lead to t/x.md, following the link to other/x.md. The two files
  // differ in content, so the text read shows which way was taken.
  const std::string throughLink = (root / "t/link/../x.md").string();
  for (const std::string& argument : {throughLink, "file://" + throughLink, std::string("t/link/../x.md")}) {
    EXPECT_EQ(PreviewFiles::document(PreviewUrl::parse(argument)), "# where the kernel goes\n") << argument;
  }
}
