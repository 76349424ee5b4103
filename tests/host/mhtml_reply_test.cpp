/*
 * Checks the host's reader of multipart replies from two directions. Some tests pass content
 * through the extension's own writer and read it back, which keeps the two sides in agreement;
 * others feed hand-written text to pin down what the reader tolerates, what it refuses and what it
 * quietly leaves out. A refused reply yields an empty result, so each test asserts the result
 * before using it.
 */
#include "host/mhtml_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "extension/mhtml.h"
#include "extension/preview_content.h"
#include "extension/preview_reply.h"

namespace {

// A reply in the form the extension writes, built by hand so that each case can
// bend one rule.
std::string mhtml(const std::string& rootHeaders, const std::string& body) {
  // Each header passed in must end with its own line break; the one added here is then the blank
  // line that ends the headers.
  return "MIME-Version: 1.0\r\n" + rootHeaders + "\r\n" + body;
}

const std::string typeHeader = "Content-Type: multipart/related; type=\"text/html\"; boundary=\"b-1\"\r\n";

}  // namespace

TEST(MhtmlReply, ReadsWhatTheExtensionWrites) {
  // The explicit length is needed because of the zero byte, where a plain C string would end. Line
  // breaks and bytes above 0x7f must survive the trip as well.
  const std::string image("\x89PNG\r\n\x1a\n\0\x01\xff", 11);
  const std::string page = "<!doctype html><p>caf\xc3\xa9 \xe2\x88\x91</p>";
  auto content = std::make_shared<PreviewContent>();
  content->html = page;
  content->attachments.emplace("image-1", PreviewAttachment{Bytes(image.begin(), image.end()), "image/png"});
  content->attachments.emplace("KaTeX_Main-Regular", PreviewAttachment{Bytes(100000, 0x42), "font/woff2"});
  PreviewReply reply = makePreviewReply(content);
  const auto read = readMhtmlReply(mhtmlFromReply(reply));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->page.data, page);
  EXPECT_EQ(read->page.contentType, "text/html; charset=utf-8");
  // The content sets no size, so these are the defaults.
  EXPECT_EQ(read->width, 1040);
  EXPECT_EQ(read->height, 760);
  // The page is kept apart from the parts, so only the two attachments count.
  ASSERT_EQ(read->parts.size(), 2u);
  ASSERT_NE(read->attachment("cid:image-1"), nullptr);
  EXPECT_EQ(read->attachment("cid:image-1")->data, image);
  EXPECT_EQ(read->attachment("cid:image-1")->contentType, "image/png");
  // The scheme is matched in any case, but it must be there: the bare name below finds nothing.
  EXPECT_EQ(read->attachment("CID:KaTeX_Main-Regular")->data, std::string(100000, '\x42'));
  EXPECT_EQ(read->attachment("cid:image-2"), nullptr);
  EXPECT_EQ(read->attachment("image-1"), nullptr);
}

TEST(MhtmlReply, AttachmentNamesMayArrivePercentEncoded) {
  const auto read =
      readMhtmlReply(mhtml(typeHeader,
                           "--b-1\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"
                           "--b-1\r\nContent-Type: font/woff2\r\nContent-ID: <workspace font 1>\r\n\r\nF\r\n"
                           "--b-1--\r\n"));
  ASSERT_TRUE(read);
  ASSERT_NE(read->attachment("cid:workspace%20font%201"), nullptr);
  EXPECT_EQ(read->attachment("cid:workspace%20font%201")->data, "F");
  // An escape cut short matches nothing and does no harm to the lookup.
  EXPECT_EQ(read->attachment("cid:workspace%2"), nullptr);
}

TEST(MhtmlReply, ToleratesWhatMimeAllows) {
  struct Case {
    const char* what;
    std::string text;
    std::string page;
    int width;
  };
  // In the first case PHA+, eDwv and cD4= decode to "<p>", "x</" and "p>". The second splits the
  // same text after PH, so lines must be joined before groups of four are decoded. 99999999999
  // does not fit an int and falls back to 1040. In the last case --b follows other text on its
  // line and so stays in the page. The line break before a delimiter is not part of the page.
  const Case cases[] = {
      {"bare line feeds, header names in any case, folded and unquoted parameters",
       "content-type: Multipart/Related;\n boundary=b-1; type=text/html\nx-content-width: 800\n\n"
       "preamble\n--b-1\ncontent-transfer-encoding: BASE64\n\nPHA+\neDwv\ncD4=\n--b-1--\n",
       "<p>x</p>", 800},
      {"a quoted boundary holding a semicolon, base64 split anywhere",
       "Content-Type: multipart/related; boundary=\"a;b\"\r\n\r\n--a;b\r\nContent-Transfer-Encoding: "
       "base64\r\n\r\n"
       "PH\r\nA+eDwvcD4=\r\n--a;b--\r\n",
       "<p>x</p>", 1040},
      {"a size out of range keeps the default",
       "Content-Type: multipart/related; boundary=b\r\nX-Content-Width: "
       "99999999999\r\n\r\n--b\r\n\r\n<p>x</p>\r\n--b--",
       "<p>x</p>", 1040},
      {"the boundary text inside a line is not a delimiter",
       "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\n\r\na --b c\r\n--b--", "a --b c", 1040},
  };
  for (const auto& c : cases) {
    const auto read = readMhtmlReply(c.text);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->page.data, c.page) << c.what;
    EXPECT_EQ(read->width, c.width) << c.what;
  }
}

TEST(MhtmlReply, RefusesWhatIsNotAReply) {
  // A reply is refused whole, never returned in part: one cut off before its closing delimiter
  // fails even if a page has begun. Of the two base64 cases, !!!! uses characters outside the
  // alphabet, and PHA has three characters where a group needs four.
  const std::string cases[] = {
      "",
      "<!doctype html><p>a page, not a reply</p>",
      "Content-Type: text/html\r\n\r\n<p>x</p>",
      "Content-Type: multipart/related\r\n\r\n--b\r\n\r\nx\r\n--b--",       // no boundary
      "Content-Type: multipart/related; boundary=\"b\r\n\r\n--b\r\n\r\nx",  // unterminated quote
      mhtml(typeHeader, "no delimiter at all"),
      mhtml(typeHeader, "--b-1--\r\n"),                                  // no part
      mhtml(typeHeader, "--b-1\r\nContent-Type: text/html\r\n"),         // cut in the headers
      mhtml(typeHeader, "--b-1\r\nContent-Type: text/html\r\n\r\n<p>"),  // never closed
      mhtml(typeHeader, "--b-1\r\nContent-Transfer-Encoding: base64\r\n\r\n!!!!\r\n--b-1--"),
      mhtml(typeHeader, "--b-1\r\nContent-Transfer-Encoding: base64\r\n\r\nPHA\r\n--b-1--"),
      mhtml(typeHeader, "--b-1"),
  };
  for (const auto& text : cases) EXPECT_FALSE(readMhtmlReply(text)) << text;
}

// What the page was made from travels with it, names of any bytes included,
// and a notice says it is one; a page of the note is not a notice.
TEST(MhtmlReply, CarriesTheFilesThePageWasMadeFromAndWhetherItIsANotice) {
  auto content = std::make_shared<PreviewContent>();
  content->html = "<p>x</p>";
  // The first name holds a lone 0xe9, which is not valid UTF-8, and the last a percent sign, which
  // would read as the start of an escape if it were written as it is.
  content->sources = {"/notes/caf\xe9 latin.md", "/notes/a&b.png", "/notes/my_img.png", "/notes/50%.png"};
  PreviewReply page = makePreviewReply(content);
  const auto read = readMhtmlReply(mhtmlFromReply(page));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sources, (std::vector<std::filesystem::path>{"/notes/caf\xe9 latin.md", "/notes/a&b.png",
                                                               "/notes/my_img.png", "/notes/50%.png"}));
  EXPECT_FALSE(read->isNotice());

  auto noticeContent = std::make_shared<PreviewContent>();
  noticeContent->html = "<p>The preview took too long and was stopped.</p>";
  noticeContent->notice = "timeout";
  PreviewReply notice = makePreviewReply(noticeContent);
  const auto readNotice = readMhtmlReply(mhtmlFromReply(notice));
  ASSERT_TRUE(readNotice);
  EXPECT_TRUE(readNotice->isNotice());
  EXPECT_EQ(readNotice->notice, "timeout");
  EXPECT_TRUE(readNotice->sources.empty());

  // Sources that are not absolute paths once decoded are left out.
  const auto bent = readMhtmlReply(mhtml(typeHeader + "X-Source-File: relative.png\r\nX-Source-File: %ZZ\r\n"
                                                      "X-Source-File: /ok.png\r\n",
                                         "--b-1\r\n\r\n<p>x</p>\r\n--b-1--\r\n"));
  // A bad source header costs only that source; the reply itself is still accepted.
  ASSERT_TRUE(bent);
  EXPECT_EQ(bent->sources, (std::vector<std::filesystem::path>{"/ok.png"}));
}
