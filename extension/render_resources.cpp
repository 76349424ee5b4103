#include "extension/render_resources.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <simdjson.h>
#include <system_error>

#include "platform/unique_fd.h"

namespace {

[[noreturn]] void failWithErrno(int error) { throw std::system_error(error, std::generic_category()); }

}  // namespace

std::string readRenderResource(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) failWithErrno(errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) failWithErrno(errno);
  if (S_ISDIR(status.st_mode)) failWithErrno(EISDIR);

  std::string contents;
  contents.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      failWithErrno(errno);
    }
    if (count == 0) break;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return contents;
}

std::string readRenderResourceText(const std::filesystem::path& path) {
  std::string text = readRenderResource(path);
  if (!simdjson::validate_utf8(text.data(), text.size())) failWithErrno(EILSEQ);
  return text;
}

PreviewRenderer::Resources loadRenderResources(const std::filesystem::path& root) {
  std::string text = readRenderResource(root / PreviewRenderer::resourcesFileName);
  simdjson::dom::parser parser;
  // Throws simdjson_error on malformed text and on every wrong type below.
  simdjson::dom::object manifest = parser.parse(text).get_object();

  PreviewRenderer::Resources resources;
  for (simdjson::dom::element script : manifest["scripts"].get_array()) {
    resources.scripts.emplace_back(std::string_view(script.get_string()));
  }
  for (simdjson::dom::key_value_pair font : manifest["fonts"].get_object()) {
    resources.fonts[std::string(font.key)] = std::string(std::string_view(font.value.get_string()));
  }
  return resources;
}
