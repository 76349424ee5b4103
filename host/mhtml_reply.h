#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A reply of the extension read back from its MHTML form (multipart/related): the
// page, the attachments it refers to as "cid:NAME", and the content size. Plain
// value; the bytes are owned here.
struct MhtmlReply {
  struct Part {
    std::string contentType;  // as written, parameters included
    std::string data;         // decoded bytes
  };

  static constexpr int defaultWidth = 1040;  // pixels, when the reply names no size
  static constexpr int defaultHeight = 760;

  Part page;                          // the first part
  std::map<std::string, Part> parts;  // by Content-ID, without its angle brackets
  int width = defaultWidth;
  int height = defaultHeight;
  // What the extension made the page from (X-Source-File): the note first, then
  // each image file a reference named, found or not. Empty for a notice.
  std::vector<std::filesystem::path> sources;
  // A notice's message key (X-Notice), empty for a page of the note: a notice
  // tells how one attempt went and is never kept to be shown again.
  std::string notice;
  bool isNotice() const noexcept { return !notice.empty(); }

  // The attachment named by a "cid:" URI ("cid:image-1", percent-encoded or not),
  // or nothing.
  const Part* attachment(std::string_view cidUri) const;
};

// Reads an MHTML reply. Nothing when the text is not one: no multipart root with
// a boundary, no part, a part without its header block, a body that is not valid
// base64 under "Content-Transfer-Encoding: base64". Other encodings are taken as
// they stand. Header names are matched without regard to case; a size outside
// 1..10000 pixels keeps the default; a source that is not an absolute path once
// decoded is left out.
std::optional<MhtmlReply> readMhtmlReply(std::string_view mhtml);
