#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"

// One attachment as the previewer receives it: bytes and a uniform type.
struct PreviewReplyAttachment {
  Bytes data;
  std::string contentType;
};

// The previewer's reply: a content type and size, and a data-creation callback
// that the previewer invokes later (on its own thread) to get the page bytes; the
// callback also fills in the string encoding and the attachments.
class PreviewReply {
 public:
  using DataCreation = std::function<Bytes(PreviewReply&)>;

  PreviewReply(std::string contentType, int width, int height, DataCreation create)
      : contentType_(std::move(contentType)), width_(width), height_(height), create_(std::move(create)) {}

  const std::string& contentType() const noexcept { return contentType_; }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

  // Runs the data-creation callback. Call once.
  Bytes createData() { return create_(*this); }

  // Set by the data-creation callback.
  std::string stringEncoding;
  std::map<std::string, PreviewReplyAttachment> attachments;

  // Known when the reply is made: the files the page was made from (the note
  // first) and, for a notice, its message key (PreviewContent).
  std::vector<std::string> sources;
  std::string notice;

 private:
  std::string contentType_;
  int width_;
  int height_;
  DataCreation create_;
};

struct PreviewContent;

// The reply for a page: HTML, 1040 by 760, UTF-8. The bytes and attachments are
// produced only when the previewer asks for the data; each attachment is typed
// from its MIME type, or as generic data when the type is unknown.
PreviewReply makePreviewReply(std::shared_ptr<const PreviewContent> content);
