// A note renders byte for byte the same in a prepared context, after the warm-up,
// as in a new context: nothing of the warm-up reaches a note. Over the CommonMark
// examples, the sample note, the warm-up note itself (which holds every
// construct a note may use) and the READMEs of the npm packages the render
// scripts are built from.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "extension/render_engine.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::readFile;

const std::filesystem::path source = ZARNOK_SOURCE_DIR;
const std::filesystem::path resources =
    std::filesystem::path(ZARNOK_APP_DIR) / "Contents/PlugIns/ZarnokQuickLook.appex/Contents/Resources/Preview";

struct Note {
  std::string name;
  std::string text;
};

// The examples of the CommonMark specification, as its npm package ships them:
// each between a fence line ending in "example" and a closing fence, the Markdown
// before a line holding a single ".", tabs written as "→". A prepared context
// costs a warm-up, so the examples travel in notes of up to ten consecutive ones
// of a section, each a paragraph apart: every example is rendered, and an
// example that leaves a block open reaches the next few of its section at most.
std::vector<Note> commonMarkNotes() {
  constexpr int perNote = 10;
  const std::string fence(32, '`');
  std::istringstream spec(readFile(source / "resources/node_modules/commonmark-spec/spec.txt"));
  std::vector<Note> notes;
  std::string line, markdown, section;
  int examples = 0, inNote = 0;
  enum { outside, inMarkdown, inHtml } state = outside;
  while (std::getline(spec, line)) {
    if (state == outside && line.rfind("## ", 0) == 0) {
      section = line.substr(3);
      inNote = 0;
    } else if (state == outside && line == fence + " example") {
      state = inMarkdown;
      markdown.clear();
    } else if (state == inMarkdown && line == ".") {
      state = inHtml;
    } else if (state == inMarkdown) {
      for (std::size_t at; (at = line.find("→")) != std::string::npos;) line.replace(at, 3, "\t");
      markdown += line + "\n";
    } else if (state == inHtml && line == fence) {
      state = outside;
      ++examples;
      if (inNote == 0 || inNote == perNote) {
        notes.push_back({"commonmark " + section + " from example " + std::to_string(examples), ""});
        inNote = 0;
      }
      notes.back().text += markdown + "\n";
      ++inNote;
    }
  }
  if (examples < 600) throw std::runtime_error("the CommonMark examples were not found");
  return notes;
}

std::vector<Note> featureNotes() {
  std::vector<Note> notes{{"samples/Welcome.md", readFile(source / "samples/Welcome.md")},
                          {"resources/warm-up.md", readFile(source / "resources/warm-up.md")}};
  for (const auto& package : std::filesystem::directory_iterator(source / "resources/node_modules")) {
    const std::filesystem::path readme = package.path() / "README.md";
    if (std::filesystem::is_regular_file(readme) && std::filesystem::file_size(readme) <= 262144) {
      notes.push_back({readme.lexically_relative(source).string(), readFile(readme)});
    }
  }
  return notes;
}

TEST(RenderEnginePrepared, NotesRenderTheSameInAPreparedContextAsInANewOne) {
  std::vector<Note> notes = commonMarkNotes();
  for (Note& note : featureNotes()) notes.push_back(std::move(note));

  testing_support::TemporaryDirectory folder;
  const std::filesystem::path document = folder / "note.md";
  const PreviewRenderer renderer(resources, {{"failed", "failed"}});
  RenderEngine engine;
  int prepared = 0;
  for (const Note& note : notes) {
    testing_support::writeFile(document, note.text);
    engine.prepare(resources, [] { return false; });
    prepared += engine.prepared(resources);
    const PreviewContent warm = renderer.render(PreviewUrl::fromPath(document.string()), makePreviewCancellation(), engine);
    ASSERT_FALSE(engine.prepared(resources));
    const PreviewContent fresh = renderer.render(PreviewUrl::fromPath(document.string()), makePreviewCancellation(), engine);
    EXPECT_EQ(warm.html, fresh.html) << note.name;
    EXPECT_EQ(warm.attachments, fresh.attachments) << note.name;
  }
  EXPECT_EQ(prepared, static_cast<int>(notes.size()));
  std::printf("%zu notes rendered alike in prepared and new contexts\n", notes.size());
}

}  // namespace
