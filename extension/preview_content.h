#pragma once

#include <string>

#include "core/preview_attachment.h"

// A rendered page or a notice: the whole HTML page and the attachments it refers
// to as "cid:<name>". Built once, then shared read-only between threads.
struct PreviewContent {
  std::string html;
  PreviewAttachments attachments;
};
