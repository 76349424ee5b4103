#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/preview_file_error.h"
#include "platform/huge_pages.h"
#include "publisher/font_publisher.h"

namespace {

// A pipe of this size lets the writer run ahead by many reads instead of one
// page at a time; each read still takes at most inputChunkSize.
constexpr int pipeSize = 1 << 20;

void enlargePipe(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  // Only a hint: a pipe kept at its size (over the user's limit, say) reads the same.
  ::fcntl(fd, F_SETPIPE_SZ, pipeSize);
}

}  // namespace

Bytes FontPublisher::readInput(int fd) {
  enlargePipe(fd);
  Bytes result;
  // Reserved once, up front: growing by doubling would copy up to 180 MiB and,
  // for a moment, hold it twice; untouched reserved pages cost nothing. The
  // padding lets the JSON reader parse the bytes in place.
  result.reserve(static_cast<std::size_t>(inputLimit) + 1 + simdjson::SIMDJSON_PADDING);
  adviseHugePages(result);
  for (;;) {
    const std::size_t size = result.size();
    if (static_cast<std::int64_t>(size) > inputLimit) throw PreviewFileError(PreviewFileError::limit);
    const auto want = std::min(static_cast<std::size_t>(inputLimit) + 1 - size, inputChunkSize);
    // Each read lands in its place in the result: the vector is grown by the
    // read's room (zeroing a chunk that is still in the cache when the read
    // overwrites it) and cut back to what arrived.
    result.resize(size + want);
    const ssize_t got = ::read(fd, result.data() + size, want);
    result.resize(size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw PreviewFileError(PreviewFileError::unavailable);
    }
    if (got == 0) return result;
  }
}
