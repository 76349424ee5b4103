#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/preview_cancellation.h"
#include "core/preview_file_error.h"
#include "core/preview_url.h"

// Bounded access to files from outside: the document, its images. Every operation
// fails with PreviewFileError and owns (and closes) whatever it opens.
namespace PreviewFiles {

// Byte limits; a size equal to a limit is accepted.
inline constexpr std::int64_t documentLimit = 262144;     // 256 KiB: the Markdown file and its UTF-8 text
inline constexpr std::int64_t imageLimit = 8388608;       // 8 MiB: one referenced image
inline constexpr std::int64_t imageTotalLimit = 33554432;  // 32 MiB: all images of one page

// Reads everything from the descriptor's position to the end of a regular file of
// at most `limit` bytes (0 <= limit < INT64_MAX). The descriptor stays the caller's:
// it is never closed. Fails with `unavailable` (not a regular file, read error,
// cancelled) or `limit` (too large, or grew past the limit while read).
Bytes read(int fd, std::int64_t limit, const PreviewCancellation& cancellation);

// The text of a Markdown file (".md" or ".markdown"), decoded by its byte-order mark.
std::string document(const PreviewUrl& url,
                     const PreviewCancellation& cancellation = PreviewCancellation());

// An image referenced by `reference` from the document at `document`.
struct Image {
  Bytes data;
  std::string mimeType;
};
Image image(std::string_view reference, const PreviewUrl& document,
            const PreviewCancellation& cancellation = PreviewCancellation());

}  // namespace PreviewFiles
