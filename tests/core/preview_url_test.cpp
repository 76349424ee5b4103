#include <gtest/gtest.h>

#include <filesystem>

#include "core/preview_url.h"

TEST(PreviewUrl, ArgumentsBecomeFileUrlsOrNot) {
  struct Case {
    std::string text;
    bool isFile;
    std::string path;
    std::string extension;
  };
  const Case cases[] = {
      {"/notes/a.md", true, "/notes/a.md", "md"},
      {"file:///notes/a.md", true, "/notes/a.md", "md"},
      {"file://localhost/notes/My%20Note.Markdown", true, "/notes/My Note.Markdown", "Markdown"},
      {"FILE:///notes/a.md", true, "/notes/a.md", "md"},
      {"file:///notes/a.md?x=1#y", true, "/notes/a.md", "md"},
      {"file:///notes/README", true, "/notes/README", ""},
      {"file:///notes/.md", true, "/notes/.md", "md"},
      {"file://server/notes/a.md", false, "", ""},
      {"file:///notes/bad%zz.md", false, "", ""},
      {"file:///notes/nul%00.md", false, "", ""},
      {"https://example.com/a.md", false, "", ""},
      {"data:text/markdown,hi", false, "", ""},
  };
  for (const auto& c : cases) {
    PreviewUrl url = PreviewUrl::parse(c.text);
    EXPECT_EQ(url.isFileUrl(), c.isFile) << c.text;
    EXPECT_EQ(url.path(), c.path) << c.text;
    EXPECT_EQ(url.pathExtension(), c.extension) << c.text;
  }
}

TEST(PreviewUrl, RelativePathsAreTakenFromTheCurrentDirectory) {
  for (std::string relative : {"notes/a.md", "my notes/2024:01.md", "./a.md"}) {
    PreviewUrl url = PreviewUrl::parse(relative);
    ASSERT_TRUE(url.isFileUrl()) << relative;
    EXPECT_EQ(url.path(), (std::filesystem::current_path() / relative).lexically_normal().string());
  }
}
