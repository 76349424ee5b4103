// Arbitrary bytes as the contents of a Markdown file: every outcome is either a
// PreviewFileError or UTF-8 text without NUL within the document limit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/preview_files.h"
#include "platform/text_decoding.h"
#include "platform/unique_fd.h"

namespace {

// The one file the fuzzer rewrites, in a directory removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "document-fuzzer-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::filesystem::path file() const { return directory_ / "notes.md"; }

 private:
  std::filesystem::path directory_;
};

void write(const std::filesystem::path& path, const std::uint8_t* data, size_t size) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) std::abort();
  while (size > 0) {
    const ssize_t written = ::write(fd.get(), data, size);
    if (written <= 0) std::abort();
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static Scratch scratch;
  static const PreviewUrl url = PreviewUrl::fromPath(scratch.file().string());
  write(scratch.file(), data, size);
  try {
    const std::string text = PreviewFiles::document(url);
    if (text.find('\0') != std::string::npos) std::abort();
    if (static_cast<std::int64_t>(text.size()) > PreviewFiles::documentLimit) std::abort();
    if (!TextDecoding::isValidUtf8(text)) std::abort();
  } catch (const PreviewFileError&) {
  }
  return 0;
}
