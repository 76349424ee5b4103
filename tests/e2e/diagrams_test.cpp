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

// Runs through a shell with each path in single quotes, so no path may hold a single quote itself.
// `env -i` clears the environment, leaving only the home, data folder and locale named here, so
// the caller's own settings cannot change the page. The reply is read before `scratch` is
// destroyed on return.
std::vector<Part> preview(const std::filesystem::path& note) {
  TemporaryDirectory scratch;
  const auto output = scratch / "reply.mhtml";
  const std::string command = "env -i HOME='" + scratch.path().string() + "' XDG_DATA_HOME='" +
                              (scratch / "data").string() + "' LANG=en_US.UTF-8 '" +
                              testing_support::extensionExecutable().string() + "' preview '" +
                              note.string() + "' --output '" + output.string() + "'";
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is recorded here
  // and reading carries on.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return mhtml_parts::partsOf(testing_support::readFile(output));
}

// Whether every picture parses as XML, as a browser reads an SVG shown as an
// image: read by a real XML parser (expat).
bool wellFormedXml(const std::vector<std::string>& pictures) {
  TemporaryDirectory scratch;
  // The script sits in single quotes for the shell, so it may use double quotes and newlines but
  // no single quote. A parse error is left uncaught, which ends Python with a non-zero status.
  std::string command =
      "python3 -c 'import sys, xml.parsers.expat\n"
      "for name in sys.argv[1:]:\n"
      "    xml.parsers.expat.ParserCreate().ParseFile(open(name, \"rb\"))'";
  // An empty list would return true without parsing anything, so both tests check the number of
  // pictures first.
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto path = scratch / ("picture-" + std::to_string(i) + ".svg");
    writeFile(path, pictures[i]);
    command += " '" + path.string() + "'";
  }
  return std::system(command.c_str()) == 0;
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

  // Kept in reply order: 0 and 1 are the flowchart in light and dark, 2 and 3 the sequence
  // diagram.
  std::vector<std::string> pictures;
  for (const Part& part : parts) {
    if (!part.contentId.starts_with("diagram-")) continue;
    EXPECT_EQ(part.contentType, "image/svg+xml");
    EXPECT_TRUE(part.body.starts_with("<svg")) << part.body.substr(0, 80);
    pictures.push_back(part.body);
  }
  // Two drawn fences in two palettes make four; the gantt fence adds none. Fatal, because the
  // lines below index into the list.
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_NE(pictures[0].find(">Idea</text>"), std::string::npos);
  EXPECT_NE(pictures[1].find(">Idea</text>"), std::string::npos);
  EXPECT_NE(pictures[2].find("the note"), std::string::npos);
  for (const std::string& picture : pictures) {
    EXPECT_EQ(picture.find("<script"), std::string::npos);
    EXPECT_EQ(picture.find("@import"), std::string::npos);
  }
  EXPECT_TRUE(wellFormedXml(pictures));
}

// Labels holding characters XML forbids, raw and as references: each picture
// still parses as XML (a broken image before).
TEST(DiagramsEndToEnd, LabelsWithCharactersXmlForbidsStillMakeWellFormedPictures) {
  TemporaryDirectory notes;
  // The literal is split after \x0b because a hex escape takes every hex digit that follows:
  // joined to "four", it would read as \x0bf. The bytes ef bf be are U+FFFE in UTF-8.
  writeFile(notes / "Labels.md",
            "```mermaid\ngraph TD\n  A[\"one\x01two\"] --> B[\"three\x0b" "four\"]\n  B --> "
            "C[\"five\xef\xbf\xbesix\"]\n"
            "  C --> D[\"seven&#x1F;eight\"]\n```\n");
  const std::vector<Part> parts = preview(notes / "Labels.md");
  std::vector<std::string> pictures;
  for (const Part& part : parts) {
    if (part.contentId.starts_with("diagram-")) pictures.push_back(part.body);
  }
  ASSERT_EQ(pictures.size(), 2u);
  // The forbidden character is dropped, not replaced: "one", U+0001, "two" becomes "onetwo", and
  // the reference &#x1F; vanishes the same way.
  EXPECT_NE(pictures[0].find(">onetwo</text>"), std::string::npos);
  EXPECT_NE(pictures[0].find(">seveneight</text>"), std::string::npos);
  EXPECT_TRUE(wellFormedXml(pictures));
}
