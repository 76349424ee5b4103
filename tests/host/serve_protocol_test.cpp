/*
 * Checks both directions of the line protocol between the host and the extension. Request and
 * cancel lines are built by ServeProtocol and parsed back as JSON, so the tests depend on the
 * content and not on key order or spacing. Answer lines go through parseAnswer, which gives an
 * empty optional for a line it refuses.
 */
#include "host/serve_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/preview_url.h"

TEST(ServeProtocol, RequestLinesNameTheNoteByAFileUriTheExtensionDecodesBack) {
  // Names that are not UTF-8, or hold characters JSON and URIs treat specially,
  // reach the extension as the same bytes.
  const std::string notes[] = {
      "/notes/a.md",           "/notes/My Note #1?.md", "/notes/100%.md",       "/notes/\"quoted\"\\.md",
      "/notes/caf\xc3\xa9.md", "/notes/latin1-\xe9.md", "/notes/line\nbreak.md"};
  for (const auto& note : notes) {
    const std::string line = ServeProtocol::requestLine("r7", note, "/run/zarnok/r7.mhtml");
    ASSERT_EQ(line.back(), '\n');
    // The first newline must also be the last character, as a newline ends the message. The note
    // named "line\nbreak.md" would split its request in two if its newline were written raw.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line: " << note;
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["id"], "r7");
    EXPECT_EQ(json["output"], "/run/zarnok/r7.mhtml");
    // A path is bytes: a Latin-1 name decodes back to the same file name.
    const PreviewUrl url = PreviewUrl::parse(json["file"].get<std::string>());
    // The path is compared after decoding, so the test does not fix which characters are
    // percent-encoded, only that the same bytes come back.
    ASSERT_TRUE(url.isFileUrl()) << json["file"];
    EXPECT_EQ(url.path(), note);
  }
}

TEST(ServeProtocol, AnAheadRequestCarriesTheMarkAndAnOrdinaryOneNone) {
  const auto ahead =
      nlohmann::json::parse(ServeProtocol::requestLine("r3", "/notes/b.md", "/o/r3.mhtml", true));
  EXPECT_EQ(ahead["ahead"], true);
  EXPECT_EQ(ahead["id"], "r3");
  EXPECT_EQ(ahead["file"], "file:///notes/b.md");
  // Older extensions refuse nothing they do not know, but an ordinary request
  // stays exactly as it was.
  const auto ordinary = nlohmann::json::parse(ServeProtocol::requestLine("r4", "/notes/b.md", "/o/r4.mhtml"));
  EXPECT_FALSE(ordinary.contains("ahead")) << ordinary;
  // The three are id, file and output; any further key would fail here even if it were not called
  // "ahead".
  EXPECT_EQ(ordinary.size(), 3u) << ordinary;
}

TEST(ServeProtocol, CancelLineNamesTheRequest) {
  const auto json = nlohmann::json::parse(ServeProtocol::cancelLine("r12"));
  // Whole objects are compared, so an extra key fails as well as a missing one.
  EXPECT_EQ(json, (nlohmann::json{{"id", "r12"}, {"cancel", true}}));
}

TEST(ServeProtocol, AnswersAreReadOrRefused) {
  using Status = ServeProtocol::Answer::Status;
  struct Case {
    std::string line;
    bool valid;
    Status status;
    std::string output;
    // Stays -1 unless a failed answer carries a code, so a failure without one reads the same as
    // an explicit -1.
    int code;
  };
  // A line end of "\n" or "\r\n" is accepted, and so is none. Refused are a missing or non-string
  // id, a missing or unknown status, a reply without a string output, and anything that is not a
  // complete JSON object.
  const Case cases[] = {
      {R"({"id":"r1","status":"reply","output":"/run/r1.mhtml"})"
       "\n",
       true, Status::reply, "/run/r1.mhtml", -1},
      {R"({"id":"r1","status":"reply","output":"/run/r1.mhtml"})"
       "\r\n",
       true, Status::reply, "/run/r1.mhtml", -1},
      {R"({"id":"r2","status":"failed","code":1})", true, Status::failed, "", 1},
      {R"({"id":"r2","status":"failed","code":-1})", true, Status::failed, "", -1},
      {R"({"id":"r2","status":"failed"})", true, Status::failed, "", -1},
      {R"({"id":"r3","status":"cancelled"})", true, Status::cancelled, "", -1},
      {R"({"id":"r1","status":"reply"})", false, {}, "", 0},
      {R"({"id":"r1","status":"reply","output":7})", false, {}, "", 0},
      {R"({"id":7,"status":"cancelled"})", false, {}, "", 0},
      {R"({"status":"cancelled"})", false, {}, "", 0},
      {R"({"id":"r1","status":"done"})", false, {}, "", 0},
      {R"({"id":"r1"})", false, {}, "", 0},
      {R"(["r1","reply"])", false, {}, "", 0},
      {"", false, {}, "", 0},
      {"{\"id\":\"r1\",\"status\":\"rep", false, {}, "", 0},
      {"\xff\xfe{}", false, {}, "", 0},
  };
  for (const auto& c : cases) {
    const auto answer = ServeProtocol::parseAnswer(c.line);
    ASSERT_EQ(answer.has_value(), c.valid) << c.line;
    // For refused lines the remaining columns are only fillers and are not compared.
    if (!answer) continue;
    EXPECT_EQ(answer->status, c.status) << c.line;
    EXPECT_EQ(answer->output, c.output) << c.line;
    EXPECT_EQ(answer->code, c.code) << c.line;
  }
}
