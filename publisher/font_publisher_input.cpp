#include <simdjson.h>
#include <unistd.h>

#include <cerrno>

#include "core/preview_file_error.h"
#include "publisher/font_publisher.h"

Bytes FontPublisher::readInput(int fd) {
  Bytes chunk(inputChunkSize, 0);
  Bytes result;
  // Reserved once, up front: growing by doubling would copy up to 180 MiB and,
  // for a moment, hold it twice; untouched reserved pages cost nothing. The
  // padding lets the JSON reader parse the bytes in place.
  result.reserve(static_cast<std::size_t>(inputLimit) + 1 + simdjson::SIMDJSON_PADDING);
  for (;;) {
    if (static_cast<std::int64_t>(result.size()) > inputLimit) throw PreviewFileError(PreviewFileError::limit);
    const auto want = std::min(static_cast<std::size_t>(inputLimit) + 1 - result.size(), inputChunkSize);
    const ssize_t got = ::read(fd, chunk.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw PreviewFileError(PreviewFileError::unavailable);
    }
    if (got == 0) return result;
    result.insert(result.end(), chunk.begin(), chunk.begin() + got);
  }
}
