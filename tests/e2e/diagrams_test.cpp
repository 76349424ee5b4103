// Mermaid fences become pictures attached to the reply, end to end through the
// built `ZarnokQuickLook preview` and its render resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/mhtml_parts.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

using mhtml_parts::Part;

std::vector<Part> preview(const std::filesystem::path& note) {
  TemporaryDirectory scratch;
  const auto output = scratch / "reply.mhtml";
  const std::string command = "env -i HOME='" + scratch.path().string() + "' XDG_DATA_HOME='" +
                              (scratch / "data").string() + "' LANG=en_US.UTF-8 '" +
                              testing_support::extensionExecutable().string() + "' preview '" +
                              note.string() + "' --output '" + output.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return mhtml_parts::partsOf(testing_support::readFile(output));
}

}  // namespace

TEST(DiagramsEndToEnd, DrawnDiagramsTravelAsSvgAttachmentsAndOthersStayAsSource) {
  TemporaryDirectory notes;
  writeFile(notes / "Plan.md",
            "# Plan\n\n```mermaid\ngraph TD\n  Idea --> Draft\n  Draft --> Done\n```\n\n"
            "```mermaid\nsequenceDiagram\n  Writer->>Reader: the note\n```\n\n"
            "```mermaid\ngantt\n  title Later\n```\n");
  const std::vector<Part> parts = preview(notes / "Plan.md");
  ASSERT_FALSE(parts.empty());
  const std::string& page = parts.front().body;
  // Each diagram in the light palette, and its dark variant for a dark scheme.
  EXPECT_NE(page.find("<source srcset=\"cid:diagram-2\" media=\"(prefers-color-scheme: dark)\"><img "
                      "src=\"cid:diagram-1\""),
            std::string::npos);
  EXPECT_NE(page.find("<source srcset=\"cid:diagram-4\" media=\"(prefers-color-scheme: dark)\"><img "
                      "src=\"cid:diagram-3\""),
            std::string::npos);
  EXPECT_NE(page.find("This kind of diagram is not drawn."), std::string::npos);
  EXPECT_NE(page.find("gantt"), std::string::npos);

  std::vector<std::string> pictures;
  for (const Part& part : parts) {
    if (!part.contentId.starts_with("diagram-")) continue;
    EXPECT_EQ(part.contentType, "image/svg+xml");
    EXPECT_TRUE(part.body.starts_with("<svg")) << part.body.substr(0, 80);
    pictures.push_back(part.body);
  }
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_NE(pictures[0].find(">Idea</text>"), std::string::npos);
  EXPECT_NE(pictures[1].find(">Idea</text>"), std::string::npos);
  EXPECT_NE(pictures[2].find("the note"), std::string::npos);
  for (const std::string& picture : pictures) {
    EXPECT_EQ(picture.find("<script"), std::string::npos);
    EXPECT_EQ(picture.find("@import"), std::string::npos);
  }
}
