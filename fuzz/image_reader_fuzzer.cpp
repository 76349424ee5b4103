// Arbitrary bytes to the image reader: it must refuse or report a size without
// crashing, leaking, or reading out of bounds in any of the four libraries.
#include <cstdint>
#include <cstdlib>

#include "platform/image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const auto pixelSize = ImageReader::firstFrameSize(std::span(data, size));
  if (pixelSize && (pixelSize->width < 0 || pixelSize->height < 0)) std::abort();
  return 0;
}
