#include <fcntl.h>

#include <algorithm>
#include <array>
#include <span>

#include "core/preview_files.h"
#include "platform/security_scoped_access.h"
#include "platform/text_decoding.h"
#include "platform/unique_fd.h"

namespace {

// A byte-order mark and the encoding it announces; the first match wins, so the
// UTF-16 marks are tested before the longer UTF-8 one.
struct ByteOrderMark {
  std::array<std::uint8_t, 3> bytes;
  size_t size;
  TextDecoding::Encoding encoding;
};
constexpr ByteOrderMark byteOrderMarks[] = {
    {{0xFF, 0xFE}, 2, TextDecoding::Encoding::utf16LittleEndian},
    {{0xFE, 0xFF}, 2, TextDecoding::Encoding::utf16BigEndian},
    {{0xEF, 0xBB, 0xBF}, 3, TextDecoding::Encoding::utf8},
};

bool isMarkdownExtension(std::string extension) {
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == "md" || extension == "markdown";
}

std::string decode(const Bytes& bytes) {
  std::span<const std::uint8_t> text(bytes);
  auto encoding = TextDecoding::Encoding::utf8;
  for (const auto& mark : byteOrderMarks) {
    if (text.size() >= mark.size && std::equal(mark.bytes.begin(), mark.bytes.begin() + mark.size, text.begin())) {
      encoding = mark.encoding;
      text = text.subspan(mark.size);
      break;
    }
  }
  auto decoded = TextDecoding::decode(text, encoding);
  if (!decoded) throw PreviewFileError(PreviewFileError::encoding);
  // Also what refuses UTF-16 without a mark: read as UTF-8 it is full of NULs.
  if (decoded->find('\0') != std::string::npos) throw PreviewFileError(PreviewFileError::encoding);
  // UTF-16 can grow by half when re-encoded; the renderer gets no more text than
  // a UTF-8 file may hold.
  if (static_cast<std::int64_t>(decoded->size()) > PreviewFiles::documentLimit) {
    throw PreviewFileError(PreviewFileError::limit);
  }
  return std::move(*decoded);
}

}  // namespace

std::string PreviewFiles::document(const PreviewUrl& url, const PreviewCancellation& cancellation) {
  if (!url.isFileUrl()) throw PreviewFileError(PreviewFileError::unavailable);
  if (!isMarkdownExtension(url.pathExtension())) throw PreviewFileError(PreviewFileError::unavailable);

  // Declared before the descriptor so that the descriptor is closed first.
  SecurityScopedAccess access(url.path());
  // No-follow refuses a link as the document itself; non-blocking keeps a FIFO
  // or device from hanging the open, and the bounded read then refuses it.
  UniqueFd fd(::open(url.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throw PreviewFileError(PreviewFileError::unavailable);
  return decode(read(fd.get(), documentLimit, cancellation));
}
