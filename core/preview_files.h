#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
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

// The same with `readCall` in place of the read(2) system call. A regular file on
// a local disk never fails a read with EINTR or EAGAIN on demand, so this is how
// tests show what the read does when the kernel does.
using ReadCall = std::function<ssize_t(int fd, void* buffer, std::size_t count)>;
Bytes read(int fd, std::int64_t limit, const PreviewCancellation& cancellation, const ReadCall& readCall);

// The text of a Markdown file (".md" or ".markdown", any letter case), decoded as
// UTF-16 little- or big-endian or UTF-8 by its byte-order mark (UTF-8 without one),
// the mark removed. The file is opened without following a final symbolic link and
// must be a regular file of at most `documentLimit` bytes. Fails with `unavailable`
// (not a file URL, another extension, cannot be opened or read, cancelled), `limit`
// (file, or its text as UTF-8, longer than `documentLimit`) or `encoding` (invalid
// in its encoding, or containing U+0000).
std::string document(const PreviewUrl& url,
                     const PreviewCancellation& cancellation = PreviewCancellation());

// Limits of one image reference and of the image it names.
inline constexpr std::int64_t imageReferenceLimit = 2048;  // bytes of UTF-8 in the reference text
inline constexpr std::int64_t imagePathPieceLimit = 32;    // components of the decoded path
inline constexpr std::int64_t imagePixelLimit = 20000;     // pixels, of the width and of the height
inline constexpr std::int64_t imageAreaLimit = 40000000;   // pixels, width times height

// An image referenced by `reference` (a relative path, percent-encoded or not) from
// the document at `document`. Accepted only when the path stays at or below the
// document's directory (which may itself be reached through symbolic links; nothing
// below it may be one), names a .png, .jpg, .jpeg, .gif or .webp file (any letter
// case) of at most `imageLimit` bytes, and the bytes are an image whose first frame
// is 1 to `imagePixelLimit` pixels each way and at most `imageAreaLimit` in area.
// The MIME type comes from the name alone. Every text check precedes any file-system
// call. Fails with `limit` for a file that is too large and with `unavailable` for
// every other refusal, including cancellation. Stateless; keeps no running totals:
// the per-page budget `imageTotalLimit` is the caller's.
struct Image {
  Bytes data;
  std::string mimeType;
};
Image image(std::string_view reference, const PreviewUrl& document,
            const PreviewCancellation& cancellation = PreviewCancellation());

// The file `image` would read for `reference` from `document`, as an absolute
// path below the document's resolved directory, whether or not it is there; nothing
// when the reference fails image()'s checks of its text or the document's
// directory cannot be resolved. Never fails otherwise: the files a page is made
// from are listed with it, so that a host knows what to watch.
std::optional<std::string> imageFile(std::string_view reference, const PreviewUrl& document) noexcept;

}  // namespace PreviewFiles
