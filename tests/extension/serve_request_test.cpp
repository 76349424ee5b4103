/*
 * Checks how one input line of the serve loop is judged, without running the loop. A table pairs
 * lines with the kind and the fields that parse must give back, and two further tests push the
 * line length and the nesting depth to their bounds. The kinds form a ladder: a line without a
 * usable id is skipped, one with an id but unusable members is malformed and keeps the id, and the
 * others are a preview or a cancel. Parsing has to return a result for every line here, since an
 * exception would fail the test.
 */
#include "extension/serve_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = ServeRequest::Kind;

// Turns a kind into a word so that a failed comparison prints names instead of raw values. The "?"
// is reached only by a value outside the four kinds.
std::string kindName(Kind kind) {
  switch (kind) {
    case Kind::skip:
      return "skip";
    case Kind::malformed:
      return "malformed";
    case Kind::preview:
      return "preview";
    case Kind::cancel:
      return "cancel";
  }
  return "?";
}

}  // namespace

TEST(ServeRequest, JudgesEveryLineWithoutFailing) {
  struct Case {
    std::string line;
    Kind kind;
    // The expected fields. Rows for a cancel or a malformed line expect the id alone, and skipped
    // rows expect all three empty.
    std::string id, file, output;
    bool ahead = false;
  };
  // Built by count because a "\0" literal converted to a string would end at its first byte and
  // come out empty.
  const std::string nul(1, '\0');
  const Case cases[] = {
      {R"({"id": "a", "file": "/n/a.md", "output": "/o/a.mhtml"})", Kind::preview, "a", "/n/a.md",
       "/o/a.mhtml"},
      {R"({"output": "o", "file": "file:///n/%C3%A4.md", "id": "\u00e4", "extra": [1, {"x": null}]})",
       Kind::preview, "\xC3\xA4", "file:///n/%C3%A4.md", "o"},
      {R"( {"id":"a","file":"f.md","output":"o","cancel":false} )", Kind::preview, "a", "f.md", "o"},
      // Work asked for ahead of the user; false is an ordinary request.
      {R"({"id": "a", "file": "f.md", "output": "o", "ahead": true})", Kind::preview, "a", "f.md", "o", true},
      {R"({"ahead": false, "id": "a", "file": "f.md", "output": "o"})", Kind::preview, "a", "f.md", "o",
       false},
      {R"({"id": "a", "cancel": false, "ahead": true, "file": "f.md", "output": "o"})", Kind::preview, "a",
       "f.md", "o", true},
      {R"({"id": "a", "cancel": true})", Kind::cancel, "a", "", ""},
      {R"({"id": "a", "cancel": true, "file": 7})", Kind::cancel, "a", "", ""},
      // A cancel is one whatever else the line holds: it must reach an ahead request too.
      {R"({"id": "a", "cancel": true, "ahead": "yes"})", Kind::cancel, "a", "", ""},
      // A usable id with the rest wrong.
      {R"({"id": "a", "cancel": "yes"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "cancel": null})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "cancel": 1})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "cancel": false})", Kind::malformed, "a", "", ""},
      {R"({"id": "a"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "output": "o"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": ["f.md"], "output": "o"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md", "output": 1})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "", "output": "o"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md", "output": ""})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md\u0000.txt", "output": "o"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md", "output": "o\u0000x"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md", "output": "o", "ahead": "true"})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md", "output": "o", "ahead": 1})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md", "output": "o", "ahead": null})", Kind::malformed, "a", "", ""},
      {R"({"id": "a", "file": "f.md", "ahead": true})", Kind::malformed, "a", "", ""},
      // No usable id.
      {"", Kind::skip, "", "", ""},
      {" \t\r", Kind::skip, "", "", ""},
      {"not json", Kind::skip, "", "", ""},
      {R"({"id": "a", "file": "f.md", "output": "o")", Kind::skip, "", "", ""},
      {R"({"id": "a", "file": "f.md", "output": "o"} {})", Kind::skip, "", "", ""},
      {R"(["id", "a"])", Kind::skip, "", "", ""},
      {R"("a")", Kind::skip, "", "", ""},
      {R"({"file": "f.md", "output": "o"})", Kind::skip, "", "", ""},
      {R"({"id": "", "cancel": true})", Kind::skip, "", "", ""},
      {R"({"id": 1, "cancel": true})", Kind::skip, "", "", ""},
      {R"({"id": null, "cancel": true})", Kind::skip, "", "", ""},
      {R"({"id": ["a"], "cancel": true})", Kind::skip, "", "", ""},
      {R"({"id": "\ud800", "cancel": true})", Kind::skip, "", "", ""},           // a lone surrogate
      {"{\"id\": \"a\xff\", \"cancel\": true}", Kind::skip, "", "", ""},         // not UTF-8
      {"{\"id\": \"a\xC0\x80\", \"cancel\": true}", Kind::skip, "", "", ""},     // overlong NUL
      {"{\"id\": \"a" + nul + "\", \"cancel\": true}", Kind::skip, "", "", ""},  // raw control character
      {R"({"id": "a", "cancel": true})" + nul, Kind::skip, "", "", ""},
  };
  for (const auto& c : cases) {
    const ServeRequest request = ServeRequest::parse(c.line);
    // All five fields are compared for every row, so a rejected line that still carried a file, an
    // output or an ahead flag would fail too. The line is printed to tell which row it was.
    EXPECT_EQ(kindName(request.kind), kindName(c.kind)) << c.line;
    EXPECT_EQ(request.id, c.id) << c.line;
    EXPECT_EQ(request.file, c.file) << c.line;
    EXPECT_EQ(request.output, c.output) << c.line;
    EXPECT_EQ(request.ahead, c.ahead) << c.line;
  }
}

TEST(ServeRequest, LinesUpToTheLimitAreJudgedAndLongerOnesSkipped) {
  const std::string request = R"({"id": "a", "cancel": true})";
  // JSON allows trailing spaces, so the 27 bytes of the request are padded to exactly the limit
  // without changing their meaning.
  const std::string atLimit = request + std::string(ServeRequest::lineLimit - request.size(), ' ');
  EXPECT_EQ(kindName(ServeRequest::parse(atLimit).kind), "cancel");
  // One more space is still valid JSON, so only the length can turn this cancel into a skip.
  EXPECT_EQ(kindName(ServeRequest::parse(atLimit + " ").kind), "skip");
}

TEST(ServeRequest, DeepNestingInAnIgnoredMemberIsJudgedWithoutExhaustingTheStack) {
  // Two runs of this depth take at most the limit less 128 bytes, and the text around them adds
  // 18, so the line stays under the limit and is judged by its content.
  const std::size_t depth = ServeRequest::lineLimit / 2 - 64;
  const std::string line = R"({"id": "a", "x": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
  // Malformed, not skipped, shows that the nesting was read to its end: the id was accepted and
  // only the file and the output are lacking.
  EXPECT_EQ(kindName(ServeRequest::parse(line).kind), "malformed");
  const std::string open = R"({"id": "a", "x": )" + std::string(depth, '[');
  // The brackets are never closed, so this is no complete JSON and even the id at its start does
  // not count.
  EXPECT_EQ(kindName(ServeRequest::parse(open).kind), "skip");
}
