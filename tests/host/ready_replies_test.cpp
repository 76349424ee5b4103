#include "host/ready_replies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::shared_ptr<const MhtmlReply> replyOf(std::size_t bytes, const std::string& title = "page") {
  auto reply = std::make_shared<MhtmlReply>();
  reply->page = {"text/html", title};
  if (bytes > title.size()) reply->parts["font"] = {"font/woff2", std::string(bytes - title.size() - 4, 'x')};
  return reply;
}

}  // namespace

// Each change an editor, a file manager or a sync tool makes to a note or an
// image it shows makes the stamp stale; reading the files does not.
TEST(ReplyStamp, EveryChangeToTheNoteOrAnImageMakesItStale) {
  struct Case {
    const char* change;
    std::function<void(const std::filesystem::path& note, const std::filesystem::path& image)> apply;
    bool current;
  };
  const Case cases[] = {
      {"nothing", [](auto&, auto&) {}, true},
      {"read", [](auto& note, auto&) { testing_support::readFile(note); }, true},
      {"same size, saved in place at once",
       [](auto& note, auto&) { testing_support::writeFile(note, "# Tha\n\n![i](i.png)\n"); }, false},
      {"appended",
       [](auto& note, auto&) { testing_support::writeFile(note, "# The\n\n![i](i.png)\nmore\n"); }, false},
      {"replaced by a rename",
       [](auto& note, auto&) {
         testing_support::writeFile(note.string() + ".new", "# The\n\n![i](i.png)\n");
         std::filesystem::rename(note.string() + ".new", note);
       },
       false},
      {"removed", [](auto& note, auto&) { std::filesystem::remove(note); }, false},
      {"image changed", [](auto&, auto& image) { testing_support::writeFile(image, "PNG2"); }, false},
      {"image removed", [](auto&, auto& image) { std::filesystem::remove(image); }, false},
  };
  for (const auto& c : cases) {
    testing_support::TemporaryDirectory folder;
    const auto note = folder / "note.md";
    const auto image = folder / "i.png";
    testing_support::writeFile(note, "# The\n\n![i](i.png)\n");
    testing_support::writeFile(image, "PNG1");
    const auto files = replyFiles(note);
    ASSERT_EQ(files, (std::vector<std::filesystem::path>{note, image}));
    const auto stamp = ReplyStamp::of(files);
    c.apply(note, image);
    EXPECT_EQ(stamp.current(), c.current) << c.change;
  }
}

TEST(ReplyStamp, AnImageThatAppearsLaterMakesItStale) {
  testing_support::TemporaryDirectory folder;
  testing_support::writeFile(folder / "note.md", "![later](later.png)\n");
  const auto stamp = ReplyStamp::of(replyFiles(folder / "note.md"));
  EXPECT_TRUE(stamp.current());
  testing_support::writeFile(folder / "later.png", "PNG");
  EXPECT_FALSE(stamp.current());
}

TEST(ReadyReplies, KeepsTheMostRecentlyUsedWithinTheLimits) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> kept;  // note, bytes, in order
    std::vector<std::string> used;                          // found after all were kept
    std::set<std::string> left;                             // still ready at the end
  };
  const std::size_t mib = std::size_t{1} << 20;
  const Case cases[] = {
      {"within both limits", {{"a", 10}, {"b", 10}}, {}, {"a", "b"}},
      {"one too many: the oldest goes",
       {{"a", 10}, {"b", 10}, {"c", 10}, {"d", 10}, {"e", 10}},
       {},
       {"b", "c", "d", "e"}},
      {"a note kept again replaces itself", {{"a", 10}, {"a", 20}, {"b", 10}}, {}, {"a", "b"}},
      {"too many bytes: the oldest go until it fits",
       {{"a", 30 * mib}, {"b", 30 * mib}, {"c", 30 * mib}},
       {},
       {"b", "c"}},
      {"a reply larger than the limit alone is not kept", {{"a", 10}, {"huge", 65 * mib}}, {}, {"a"}},
  };
  for (const auto& c : cases) {
    ReadyReplies replies([](const ReplyStamp&) { return true; });
    for (const auto& [note, bytes] : c.kept) replies.keep(note, replyOf(bytes, note), {});
    std::set<std::string> left;
    for (const auto& note : {"a", "b", "c", "d", "e", "huge"}) {
      if (auto reply = replies.find(note)) {
        left.insert(note);
        EXPECT_EQ(reply->page.data, note) << c.what;
      }
    }
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_LE(replies.bytes(), ReadyReplies::byteLimit) << c.what;
    EXPECT_LE(replies.count(), ReadyReplies::countLimit) << c.what;
  }
}

TEST(ReadyReplies, AFoundReplyIsUsedLastAndOutlivesTheOlderOnes) {
  ReadyReplies replies([](const ReplyStamp&) { return true; });
  for (const char* note : {"a", "b", "c", "d"}) replies.keep(note, replyOf(10, note), {});
  ASSERT_TRUE(replies.find("a"));
  replies.keep("e", replyOf(10, "e"), {});
  EXPECT_TRUE(replies.find("a"));
  EXPECT_FALSE(replies.find("b")) << "the least recently used went";
}

TEST(ReadyReplies, AStaleReplyIsNeverHandedOutAndIsDropped) {
  testing_support::TemporaryDirectory folder;
  const auto note = folder / "next.md";
  testing_support::writeFile(note, "# Old\n");
  ReadyReplies replies;
  replies.keep(note, replyOf(100, "old"), ReplyStamp::of(replyFiles(note)));
  ASSERT_TRUE(replies.find(note));
  testing_support::writeFile(note, "# New\n");
  bool stale = false;
  EXPECT_FALSE(replies.find(note, &stale));
  EXPECT_TRUE(stale);
  EXPECT_EQ(replies.count(), 0u);
  EXPECT_EQ(replies.bytes(), 0u);
}
