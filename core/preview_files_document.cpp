#include <fcntl.h>
#include <unistd.h>

#include "core/preview_files.h"

// Minimal loader: UTF-8 only. Replaced by the full decoder.
std::string PreviewFiles::document(const PreviewUrl& url, const PreviewCancellation& cancellation) {
  if (!url.isFileUrl()) throw PreviewFileError(PreviewFileError::unavailable);
  int fd = ::open(url.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw PreviewFileError(PreviewFileError::unavailable);
  try {
    Bytes bytes = read(fd, documentLimit, cancellation);
    ::close(fd);
    return std::string(bytes.begin(), bytes.end());
  } catch (...) {
    ::close(fd);
    throw;
  }
}
