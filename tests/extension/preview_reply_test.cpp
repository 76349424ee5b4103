/*
 * Checks how finished content becomes the reply for the previewer. makePreviewReply fixes the type
 * and size at once, while createData returns the html bytes and sets the encoding. The attachments
 * are read only after createData has run.
 */
#include <gtest/gtest.h>

#include "extension/preview_content.h"
#include "extension/preview_reply.h"

TEST(PreviewReply, AnnouncesHtmlOfTheFixedSizeAndProducesDataLazily) {
  auto content = std::make_shared<const PreviewContent>(PreviewContent{"<p>Grüße ✓</p>", {}});
  PreviewReply reply = makePreviewReply(content);
  EXPECT_EQ(reply.contentType(), "text/html");
  EXPECT_EQ(reply.width(), 1040);
  EXPECT_EQ(reply.height(), 760);
  EXPECT_TRUE(reply.stringEncoding.empty()) << "nothing is produced before the previewer asks";
  Bytes data = reply.createData();
  EXPECT_EQ(reply.stringEncoding, "utf-8");
  // The page has characters outside ASCII, so equal bytes show that the data really is UTF-8, as
  // announced.
  EXPECT_EQ(std::string(data.begin(), data.end()), "<p>Grüße ✓</p>");
  EXPECT_TRUE(reply.attachments.empty());
}

TEST(PreviewReply, AttachmentsKeepTheirNamesAndAreTypedFromTheirMimeType) {
  struct Case {
    std::string mimeType;
    std::string expectedType;
  };
  const Case cases[] = {
      {"image/png", "image/png"},
      {"image/jpeg", "image/jpeg"},
      {"font/woff2", "font/woff2"},
      {"font/ttf", "font/ttf"},
      {"application/x-zarnok-unknown", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  PreviewContent content{"<img src=\"cid:image-1\">", {}};
  int index = 0;
  for (const auto& c : cases) {
    content.attachments["attachment-" + std::to_string(index++)] = PreviewAttachment{Bytes{1, 2, 3}, c.mimeType};
  }
  PreviewReply reply = makePreviewReply(std::make_shared<const PreviewContent>(content));
  // Called for its effect on the reply; the returned bytes are not needed here.
  reply.createData();
  ASSERT_EQ(reply.attachments.size(), std::size(cases));
  // The count restarts so that the names built below lead back to the same rows.
  index = 0;
  for (const auto& c : cases) {
    const auto& attachment = reply.attachments.at("attachment-" + std::to_string(index++));
    EXPECT_EQ(attachment.contentType, c.expectedType) << c.mimeType;
    EXPECT_EQ(attachment.data, (Bytes{1, 2, 3}));
  }
}
