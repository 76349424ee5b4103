#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/preview_files.h"
#include "platform/image_reader.h"
#include "platform/percent_decoding.h"
#include "platform/security_scoped_access.h"
#include "platform/unique_fd.h"

namespace {

struct ImageType {
  std::string_view extension;  // lower case
  std::string_view mimeType;
};
constexpr ImageType imageTypes[] = {
    {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"gif", "image/gif"}, {"webp", "image/webp"},
};

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Non-blocking: should a FIFO replace the checked file between the check and the
// open, the open must not hang; the bounded read then refuses it as not a
// regular file.
constexpr int imageFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void refuse() { throw PreviewFileError(PreviewFileError::unavailable); }

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A checked relative path: its pieces in order and the MIME type its name gives.
struct ImagePath {
  std::vector<std::string> pieces;
  std::string_view mimeType;
};

// All checks that need no file system. The raw text is checked before decoding
// so that no encoded form can smuggle in what the plain form may not hold, and
// the decoded path again for what only decoding reveals.
ImagePath checkedPath(std::string_view reference) {
  if (reference.empty() || static_cast<std::int64_t>(reference.size()) > PreviewFiles::imageReferenceLimit) refuse();
  // No backslash or ":" means no scheme, no drive letter, no URL of any kind.
  if (reference.find_first_of("\\:") != std::string_view::npos || reference.front() == '/') refuse();
  if (std::any_of(reference.begin(), reference.end(), isControl)) refuse();

  const auto decoded = PercentDecoding::decode(reference);
  if (!decoded || decoded->empty() || decoded->front() == '/') refuse();
  // A query or fragment is refused rather than stripped: the reference is a path.
  constexpr std::string_view forbidden("\0\\:?#", 5);
  if (decoded->find_first_of(forbidden) != std::string::npos) refuse();

  ImagePath path;
  size_t start = 0;
  for (;;) {
    const size_t end = decoded->find('/', start);
    path.pieces.push_back(decoded->substr(start, end - start));
    if (static_cast<std::int64_t>(path.pieces.size()) > PreviewFiles::imagePathPieceLimit) refuse();
    const std::string& piece = path.pieces.back();
    // Empty pieces (doubled or trailing "/") and "." are refused as well as "..",
    // so that every accepted path has exactly one spelling.
    if (piece.empty() || piece == "." || piece == "..") refuse();
    if (end == std::string::npos) break;
    start = end + 1;
  }

  const std::string& name = path.pieces.back();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) refuse();
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), lowerAscii);
  const auto type = std::find_if(std::begin(imageTypes), std::end(imageTypes),
                                 [&](const ImageType& t) { return t.extension == extension; });
  if (type == std::end(imageTypes)) refuse();
  path.mimeType = type->mimeType;
  return path;
}

// The document's directory with every symbolic link resolved, or nothing.
std::optional<std::string> resolvedDirectory(const std::string& documentPath) {
  std::string_view path = documentPath;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::filesystem::path directory(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  std::error_code error;
  auto resolved = std::filesystem::canonical(directory, error);
  if (error) return std::nullopt;
  return resolved.string();
}

// Whether `name` in `directory` is, without following a link, of `type` (S_IFDIR
// or S_IFREG). Asked before each open so that a FIFO, a socket or a device node is
// never opened at all, not even non-blocking: opening a FIFO wakes a writer waiting
// on it, and opening a device may act on the device.
bool isOfType(int directory, const std::string& name, mode_t type) {
  struct stat status {};
  return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && (status.st_mode & S_IFMT) == type;
}

bool acceptableSize(const ImageReader::PixelSize& size) {
  const auto within = [](std::int64_t side) { return side > 0 && side <= PreviewFiles::imagePixelLimit; };
  // Both sides are at most 20000 here, so the product cannot overflow.
  return within(size.width) && within(size.height) && size.width * size.height <= PreviewFiles::imageAreaLimit;
}

}  // namespace

std::optional<std::string> PreviewFiles::imageFile(std::string_view reference,
                                                  const PreviewUrl& document) noexcept {
  try {
    const ImagePath path = checkedPath(reference);
    if (!document.isFileUrl()) return std::nullopt;
    auto file = resolvedDirectory(document.path());
    if (!file) return std::nullopt;
    for (const auto& piece : path.pieces) {
      if (!file->ends_with('/')) *file += '/';
      *file += piece;
    }
    return file;
  } catch (...) {
    return std::nullopt;  // refused by its text, or out of memory
  }
}

PreviewFiles::Image PreviewFiles::image(std::string_view reference, const PreviewUrl& document,
                                        const PreviewCancellation& cancellation) {
  const ImagePath path = checkedPath(reference);
  if (!document.isFileUrl()) refuse();

  // Declared before every descriptor so that all of them are closed first.
  SecurityScopedAccess access(document.path());
  const auto directory = resolvedDirectory(document.path());
  if (!directory) refuse();

  // One directory at a time, never following a link, never holding more than
  // two directory descriptors: nothing below the document's directory can lead
  // out of it.
  UniqueFd current(::open(directory->c_str(), directoryFlags));
  if (!current) refuse();
  for (size_t i = 0; i + 1 < path.pieces.size(); ++i) {
    if (!isOfType(current.get(), path.pieces[i], S_IFDIR)) refuse();
    UniqueFd next(::openat(current.get(), path.pieces[i].c_str(), directoryFlags));
    if (!next) refuse();
    current = std::move(next);
  }
  if (!isOfType(current.get(), path.pieces.back(), S_IFREG)) refuse();
  UniqueFd file(::openat(current.get(), path.pieces.back().c_str(), imageFlags));
  if (!file) refuse();

  Bytes data = read(file.get(), imageLimit, cancellation);
  const auto size = ImageReader::firstFrameSize(data);
  if (!size || !acceptableSize(*size)) refuse();
  return Image{std::move(data), std::string(path.mimeType)};
}
