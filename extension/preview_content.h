#pragma once

#include <string>
#include <vector>

#include "core/preview_attachment.h"

// A rendered page or a notice: the whole HTML page and the attachments it refers
// to as "cid:<name>". Built once, then shared read-only between threads.
struct PreviewContent {
  std::string html;
  PreviewAttachments attachments;
  // The files the page was made from, as paths: the note first, then every
  // image file a reference named, found or not (a missing one may appear).
  // A host watches exactly these to know when the page is out of date.
  std::vector<std::string> sources = {};
  // The message key when this is a notice ("timeout", "file", …), else empty:
  // a notice says how one attempt went, not what the note holds.
  std::string notice = {};
};
