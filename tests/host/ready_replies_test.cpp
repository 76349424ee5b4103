#include "host/ready_replies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::shared_ptr<const MhtmlReply> replyOf(std::size_t bytes, const std::string& title = "page") {
  auto reply = std::make_shared<MhtmlReply>();
  reply->page = {"text/html", title};
  if (bytes > title.size()) reply->parts["font"] = {"font/woff2", std::string(bytes - title.size() - 4, 'x')};
  return reply;
}

// The stamp of a reply asked for now for `note` and made from `images`, which
// were written before it was asked for.
ReplyStamp stampOf(const std::filesystem::path& note, const std::vector<std::filesystem::path>& images = {}) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's slack
  auto stamp = ReplyStamp::of({note});
  stamp.add(images, ReplyStamp::now());
  return stamp;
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
    const auto stamp = stampOf(note, {image});
    ASSERT_TRUE(stamp.current()) << c.change;
    c.apply(note, image);
    EXPECT_EQ(stamp.current(), c.current) << c.change;
  }
}

TEST(ReplyStamp, AnImageThatAppearsLaterMakesItStale) {
  testing_support::TemporaryDirectory folder;
  testing_support::writeFile(folder / "note.md", "![later](later.png)\n");
  const auto stamp = stampOf(folder / "note.md", {folder / "later.png"});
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
  replies.keep(note, replyOf(100, "old"), stampOf(note));
  ASSERT_TRUE(replies.find(note));
  testing_support::writeFile(note, "# New\n");
  bool stale = false;
  EXPECT_FALSE(replies.find(note, &stale));
  EXPECT_TRUE(stale);
  EXPECT_EQ(replies.count(), 0u);
  EXPECT_EQ(replies.bytes(), 0u);
}

// A note that is a symbolic link is stamped as the link too: pointed elsewhere,
// or replaced by a file renamed over it (as editors save), the reply is stale,
// even when the file it led to is untouched.
TEST(ReplyStamp, ALinkedNoteIsStaleOnceTheLinkChanges) {
  struct Case {
    const char* change;
    std::function<void(const std::filesystem::path& link, const std::filesystem::path& folder)> apply;
    bool current;
  };
  const Case cases[] = {
      {"nothing", [](auto&, auto&) {}, true},
      {"pointed at another note",
       [](auto& link, auto& folder) {
         std::filesystem::create_symlink("y.md", folder / "tmp");
         std::filesystem::rename(folder / "tmp", link);
       },
       false},
      {"made again, pointing at the same note",
       [](auto& link, auto&) {
         std::filesystem::remove(link);
         std::filesystem::create_symlink("x.md", link);
       },
       false},
      {"a regular file renamed over it",
       [](auto& link, auto& folder) {
         testing_support::writeFile(folder / "new", "# Target X\n");
         std::filesystem::rename(folder / "new", link);
       },
       false},
      {"removed", [](auto& link, auto&) { std::filesystem::remove(link); }, false},
  };
  for (const auto& c : cases) {
    testing_support::TemporaryDirectory folder;
    testing_support::writeFile(folder / "x.md", "# Target X\n");
    testing_support::writeFile(folder / "y.md", "# Target X\n");  // the same text: only the link tells
    const auto link = folder / "b.md";
    std::filesystem::create_symlink("x.md", link);
    const auto stamp = stampOf(link, {folder / "x.md"});
    ASSERT_TRUE(stamp.current()) << c.change;
    c.apply(link, folder.path());
    EXPECT_EQ(stamp.current(), c.current) << c.change;
  }
}

// The images are known only once the reply is there: one changed after the
// reply was asked for may be in the reply either way, so it is never kept as
// current.
TEST(ReplyStamp, AnImageChangedWhileTheReplyWasMadeMatchesNothing) {
  testing_support::TemporaryDirectory folder;
  testing_support::writeFile(folder / "note.md", "![i](i.png)\n");
  testing_support::writeFile(folder / "i.png", "PNG1");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto stamp = ReplyStamp::of({folder / "note.md"});
  const auto askedAt = ReplyStamp::now();
  testing_support::writeFile(folder / "i.png", "PNG2");  // while the extension renders
  stamp.add({folder / "i.png"}, askedAt);
  EXPECT_FALSE(stamp.current());
}

// Anything but a regular file is not a note: it is never opened, so a FIFO
// (which would block an open until a writer comes) never holds the caller.
TEST(ReplyStamp, AFifoInPlaceOfTheNoteIsNeverOpened) {
  testing_support::TemporaryDirectory folder;
  const auto note = folder / "a.md";
  ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
  auto looked = std::async(std::launch::async, [&] {
    const auto stamp = ReplyStamp::of({note});
    return std::pair{noteHead(note), stamp.current()};
  });
  if (looked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // A writer lets the blocked open go, so that the test fails instead of hanging.
    const int writer = ::open(note.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "looking at a FIFO blocked";
  }
  const auto [head, current] = looked.get();
  EXPECT_EQ(head, "");
  EXPECT_TRUE(current);
}

TEST(ReadyReplies, ANoticeIsNeverKept) {
  ReadyReplies replies([](const ReplyStamp&) { return true; });
  auto notice = std::make_shared<MhtmlReply>();
  notice->page = {"text/html", "<p>The preview took too long and was stopped.</p>"};
  notice->notice = "timeout";
  replies.keep("a", replyOf(100, "page of a"), {});
  replies.keep("a", notice, {});
  EXPECT_FALSE(replies.find("a")) << "the notice went, and the page it replaced";
  EXPECT_EQ(replies.count(), 0u);
}
