// Arbitrary Markdown through the bundled render scripts: quickLookRender runs in
// the script engine exactly as in a preview (prelude, scripts, host callbacks),
// and the page is assembled. Any outcome but a crash or a sanitizer report is
// fine; a script exception or a "limit" result is an ordinary failure.
//
// Resources: ZARNOK_FUZZ_RESOURCES names the Preview directory; by default the
// one of the bundle in the build directory that holds this fuzzer (build/fuzz/).
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "extension/preview_renderer.h"

namespace {

std::filesystem::path resourceDirectory() {
  if (const char* configured = std::getenv("ZARNOK_FUZZ_RESOURCES")) return configured;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
         "Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/Resources/Preview";
}

// The document lives in a file: the render reads it the way a preview does.
const std::filesystem::path& documentPath() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zarnok-render-fuzzer-" + std::to_string(::getpid())) / "note.md";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(documentPath().parent_path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(documentPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Images are refused and no fonts are published: the fuzzer exercises the
  // scripts, the engine layer and the page assembly, not the file system.
  PreviewRenderer::Sources sources{
      [](std::string_view, const PreviewUrl&, const PreviewCancellation&) -> PreviewFiles::Image {
        throw PreviewFileError(PreviewFileError::unavailable);
      },
      [](const PreviewCancellation&) { return PreviewFontSnapshot{}; }};
  PreviewRenderer renderer(resourceDirectory(), {{"failed", "failed"}}, std::move(sources));
  try {
    PreviewContent content = renderer.render(PreviewUrl::fromPath(documentPath().string()), makePreviewCancellation());
    if (content.html.empty()) std::abort();  // a page always has its template
  } catch (const std::exception&) {
  }
  return 0;
}
