#pragma once

#include <map>
#include <string>

#include "platform/bytes.h"

// A file that travels with a page: its bytes and content type (a MIME type). The
// page refers to it as "cid:" followed by its name.
struct PreviewAttachment {
  Bytes data;
  std::string mimeType;

  friend bool operator==(const PreviewAttachment&, const PreviewAttachment&) = default;
};

using PreviewAttachments = std::map<std::string, PreviewAttachment>;
