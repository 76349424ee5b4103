#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Recognition of raster images by the formats' reference libraries (libpng,
// libjpeg-turbo, giflib, libwebp), with what each library reads with warnings
// accepted and what it refuses with an error refused. Only headers are parsed: no pixel is ever
// decoded, so the cost is bounded by the size of the bytes, not by the pixel size
// they claim. Malformed input of any kind is a refusal; nothing is printed, nothing
// is thrown. Stateless and safe on any thread.
namespace ImageReader {

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The pixel size of the first frame when `bytes` hold a PNG, JPEG, GIF or WebP
// image with at least one frame; nothing otherwise. For a format whose frames are
// placed on a canvas (GIF, animated WebP), the size covers both the canvas and the
// first frame's extent on it, so a frame that overhangs its canvas is never
// under-reported. The size is what the header states and may be 0.
std::optional<PixelSize> firstFrameSize(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace ImageReader
