#include "platform/image_reader.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace {

using ImageReader::PixelSize;
using Input = std::span<const std::uint8_t>;

// Bytes handed out one request at a time to the libraries' read callbacks.
struct Cursor {
  Input bytes;
  size_t offset = 0;

  size_t remaining() const noexcept { return bytes.size() - offset; }
  size_t take(std::uint8_t* out, size_t length) noexcept {
    length = std::min(length, remaining());
    std::memcpy(out, bytes.data() + offset, length);
    offset += length;
    return length;
  }
};

// --- PNG: the IHDR chunk, read by png_read_info, which stops at the first IDAT
// (so a file without image data is refused) without inflating it.

// libpng reports errors by calling this and expects it never to return; the jump
// lands in pngSize. Neither handler prints, unlike libpng's defaults.
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, size_t length) {
  auto* cursor = static_cast<Cursor*>(png_get_io_ptr(png));
  if (cursor->remaining() < length) png_error(png, nullptr);
  cursor->take(out, length);
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

std::optional<PixelSize> pngSize(Input bytes) {
  constexpr size_t signatureSize = 8;
  if (bytes.size() < signatureSize || png_sig_cmp(bytes.data(), 0, signatureSize) != 0) return std::nullopt;
  Cursor cursor{bytes};
  // Everything that must survive the jump is set up before setjmp and owns no
  // destructor that the jump could skip.
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (reader.png == nullptr) return std::nullopt;
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return std::nullopt;
  png_set_read_fn(reader.png, &cursor, pngRead);
  // Ancillary chunks (text, profiles, animation control) are skipped unread:
  // only the header matters, and compressed ones would cost an inflate.
  png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

  if (setjmp(png_jmpbuf(reader.png)) != 0) return std::nullopt;
  png_read_info(reader.png, reader.info);
  return PixelSize{png_get_image_width(reader.png, reader.info), png_get_image_height(reader.png, reader.info)};
}

// --- JPEG: the markers up to the first scan, read by libjpeg's own
// jpeg_read_header. libjpeg tells warnings from errors: a warning (stray bytes
// before a marker, a JFIF version it does not know, both common in camera and
// editor output) lets the read go on, and such a file is an image like any other;
// an error ends the read and refuses the bytes. Neither is printed.

struct JpegError {
  jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
};

// libjpeg expects error_exit never to return; the jump lands in jpegSize.
[[noreturn]] void jpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
void jpegMessage(j_common_ptr, int) {}
void jpegOutput(j_common_ptr) {}

struct JpegReader {
  jpeg_decompress_struct info{};
  JpegError error{};
  // Safe on a structure that jpeg_create_decompress never filled in: with no
  // memory manager there is nothing to release.
  ~JpegReader() { jpeg_destroy_decompress(&info); }
};

std::optional<PixelSize> jpegSize(Input bytes) {
  // As for PNG, everything that must survive the jump is set up before setjmp.
  JpegReader reader;
  reader.info.err = jpeg_std_error(&reader.error.manager);
  reader.error.manager.error_exit = jpegError;
  reader.error.manager.emit_message = jpegMessage;
  reader.error.manager.output_message = jpegOutput;
  if (setjmp(reader.error.jump) != 0) return std::nullopt;
  jpeg_create_decompress(&reader.info);
  jpeg_mem_src(&reader.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Requiring an image makes a stream of tables only, or one that ends before
  // its first scan, an error.
  if (jpeg_read_header(&reader.info, TRUE) != JPEG_HEADER_OK) return std::nullopt;
  if (reader.info.image_width < 1 || reader.info.image_height < 1) return std::nullopt;
  return PixelSize{reader.info.image_width, reader.info.image_height};
}

// --- GIF: the logical screen, then records up to the first image descriptor;
// extensions are skipped block by block and no raster data is decompressed.

int gifRead(GifFileType* gif, GifByteType* out, int length) {
  if (length <= 0) return 0;
  return static_cast<int>(static_cast<Cursor*>(gif->UserData)->take(out, static_cast<size_t>(length)));
}

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

std::optional<PixelSize> gifSize(Input bytes) {
  Cursor cursor{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&cursor, gifRead, &error));
  if (!gif) return std::nullopt;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::nullopt;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::nullopt;
      const GifImageDesc& frame = gif->Image;
      return PixelSize{std::max<std::int64_t>(gif->SWidth, std::int64_t{frame.Left} + frame.Width),
                       std::max<std::int64_t>(gif->SHeight, std::int64_t{frame.Top} + frame.Height)};
    }
    if (type != EXTENSION_RECORD_TYPE) return std::nullopt;  // the trailer: no frame at all
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::nullopt;
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::nullopt;
    }
  }
}

// --- WebP: the demuxer parses the RIFF container and every frame's header
// (VP8, VP8L or VP8X with animation) without decoding.

struct WebPDemuxerDeleter {
  void operator()(WebPDemuxer* demuxer) const noexcept { WebPDemuxDelete(demuxer); }
};

std::optional<PixelSize> webpSize(Input bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, WebPDemuxerDeleter> demuxer(WebPDemux(&data));
  if (!demuxer) return std::nullopt;
  if (WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT) < 1) return std::nullopt;
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) return std::nullopt;
  const PixelSize size{
      std::max<std::int64_t>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH), std::int64_t{frame.x_offset} + frame.width),
      std::max<std::int64_t>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT),
                             std::int64_t{frame.y_offset} + frame.height)};
  WebPDemuxReleaseIterator(&frame);
  return size;
}

}  // namespace

std::optional<PixelSize> ImageReader::firstFrameSize(std::span<const std::uint8_t> bytes) noexcept {
  // Every library takes its length in a narrower type than size_t on some
  // platform; nothing this large is an image we would read anyway.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  try {
    // Each reader refuses foreign bytes at its signature, so the order only
    // decides which library looks first.
    for (auto reader : {pngSize, jpegSize, gifSize, webpSize}) {
      if (auto size = reader(bytes)) return size;
    }
  } catch (...) {
    // Allocation failure inside our own code: a refusal like any other.
  }
  return std::nullopt;
}
