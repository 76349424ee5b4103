#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/preview_files.h"

namespace {
constexpr std::int64_t chunkSize = 65536;
}

Bytes PreviewFiles::read(int fd, std::int64_t limit, const PreviewCancellation& cancellation) {
  return read(fd, limit, cancellation, ::read);
}

Bytes PreviewFiles::read(int fd, std::int64_t limit, const PreviewCancellation& cancellation,
                         const ReadCall& readCall) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw PreviewFileError(PreviewFileError::unavailable);
  // Directories, pipes, sockets and devices are refused before any byte is read,
  // so a FIFO opened non-blocking can never make us wait.
  if ((status.st_mode & S_IFMT) != S_IFREG) throw PreviewFileError(PreviewFileError::unavailable);
  if (status.st_size < 0 || status.st_size > limit) throw PreviewFileError(PreviewFileError::limit);

  Bytes chunk(chunkSize, 0);
  Bytes result;
  result.reserve(static_cast<size_t>(status.st_size));
  // Reading up to one byte past the limit is how a file that grows while we read
  // it is caught instead of being silently truncated.
  const std::int64_t ceiling = limit + 1;
  for (;;) {
    const auto held = static_cast<std::int64_t>(result.size());
    if (held > limit) throw PreviewFileError(PreviewFileError::limit);
    cancellation.check();
    const auto want = static_cast<size_t>(std::min(ceiling - held, chunkSize));
    const ssize_t got = readCall(fd, chunk.data(), want);
    if (got < 0) {
      // An interrupted call is tried again, after the limit and the cancellation
      // have been looked at once more. EAGAIN is not: the descriptor is open
      // non-blocking, and trying again at once would only spin.
      if (errno == EINTR) continue;
      throw PreviewFileError(PreviewFileError::unavailable);
    }
    if (got == 0) return result;
    result.insert(result.end(), chunk.begin(), chunk.begin() + got);
  }
}
