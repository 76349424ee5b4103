#pragma once

// Images for tests, made by the formats' own encoders (libpng, libjpeg-turbo,
// giflib, libwebp). Uniform grey pixels compress to a few kilobytes even at the
// largest accepted sizes. Header-only so that any test binary can use it.

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

inline std::string pngImage(std::uint32_t width, std::uint32_t height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the test image");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
      },
      nullptr);
  // One bit per pixel keeps the rows of a 20000-pixel-wide image small.
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row((width + 7) / 8, 0x55);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline std::string jpegImage(int width, int height) {
  tjhandle handle = tjInitCompress();
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 128);
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 50, 0);
  std::string out = status == 0 ? std::string(reinterpret_cast<const char*>(jpeg), size) : std::string();
  tjFree(jpeg);
  tjDestroy(handle);
  if (status != 0) throw std::runtime_error("turbojpeg could not write the test image");
  return out;
}

// A valid JPEG of `width` × `height` as cameras and editors sometimes write it,
// so that libjpeg reads it with a warning but no error.
enum class JpegQuirk {
  strayBytesBeforeMarker,  // three zero bytes between the JFIF segment and the next marker
  jfifVersion201,          // a JFIF segment stating version 2.01, which libjpeg does not know
};

inline std::string jpegImage(int width, int height, JpegQuirk quirk) {
  std::string jpeg = jpegImage(width, height);
  // turbojpeg writes SOI (FF D8), then the JFIF segment: FF E0, a two-byte
  // length, "JFIF\0", the major and minor version.
  if (jpeg.compare(2, 2, "\xFF\xE0") != 0 || jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0) {
    throw std::runtime_error("unexpected JPEG layout");
  }
  switch (quirk) {
    case JpegQuirk::strayBytesBeforeMarker: {
      const auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(jpeg[at])); };
      const size_t segmentEnd = 4 + (byte(4) << 8 | byte(5));
      jpeg.insert(segmentEnd, std::string(3, '\0'));
      break;
    }
    case JpegQuirk::jfifVersion201:
      jpeg[11] = 2;
      jpeg[12] = 1;
      break;
  }
  return jpeg;
}

// A GIF whose logical screen is `width` × `height`, with `frames` frames placed at
// (frameLeft, frameTop) and `frameWidth` × `frameHeight` in size (by default the
// whole screen). A comment extension precedes the first frame. With no frames the
// file holds only the screen, the extension and the trailer.
struct GifLayout {
  int width = 1, height = 1;
  int frameLeft = 0, frameTop = 0;
  int frameWidth = -1, frameHeight = -1;  // -1: the screen's size
  int frames = 1;
};

inline std::string gifImage(const GifLayout& layout) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out,
                              [](GifFileType* g, const GifByteType* data, int size) {
                                static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), size);
                                return size;
                              },
                              &error);
  GifColorType colors[2] = {{0, 0, 0}, {200, 200, 200}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  bool ok = EGifPutScreenDesc(gif, layout.width, layout.height, 1, 0, map) == GIF_OK;
  const char comment[] = "test";
  ok = ok && EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, sizeof comment - 1, comment) == GIF_OK;
  const int frameWidth = layout.frameWidth < 0 ? layout.width : layout.frameWidth;
  const int frameHeight = layout.frameHeight < 0 ? layout.height : layout.frameHeight;
  std::vector<GifPixelType> row(static_cast<size_t>(frameWidth), 1);
  for (int frame = 0; ok && frame < layout.frames; ++frame) {
    ok = EGifPutImageDesc(gif, layout.frameLeft, layout.frameTop, frameWidth, frameHeight, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < frameHeight; ++y) ok = EGifPutLine(gif, row.data(), frameWidth) == GIF_OK;
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("giflib could not write the test image");
  return out;
}

inline std::string gifImage(int width, int height) { return gifImage(GifLayout{.width = width, .height = height}); }

// A real lossy WebP of the given size; keep it small, the encoder is slow.
inline std::string webpImage(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 128);
  std::uint8_t* webp = nullptr;
  const size_t size = WebPEncodeRGB(pixels.data(), width, height, width * 3, 75, &webp);
  std::string out(reinterpret_cast<const char*>(webp), size);
  WebPFree(webp);
  if (size == 0) throw std::runtime_error("libwebp could not write the test image");
  return out;
}

// A small real lossy WebP whose key-frame header is rewritten to state `width` ×
// `height` (each at most 16383, the format's largest): a reader that parses the
// header reports that size, although the compressed data is for a smaller picture.
inline std::string webpImageStating(int width, int height) {
  std::string webp = webpImage(16, 16);
  // The simple format: "RIFF" size "WEBP" "VP8 " size, then the frame tag (3
  // bytes), the start code 9D 01 2A, and two little-endian 14-bit dimensions.
  const size_t dimensions = 12 + 8 + 3 + 3;
  if (webp.compare(12, 4, "VP8 ") != 0 || webp.compare(23, 3, "\x9d\x01\x2a") != 0) {
    throw std::runtime_error("unexpected WebP layout");
  }
  webp[dimensions + 0] = static_cast<char>(width & 0xFF);
  webp[dimensions + 1] = static_cast<char>((width >> 8) & 0x3F);
  webp[dimensions + 2] = static_cast<char>(height & 0xFF);
  webp[dimensions + 3] = static_cast<char>((height >> 8) & 0x3F);
  return webp;
}

}  // namespace testing_support
