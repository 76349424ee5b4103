/*
 * Reads resource files whole and keeps them in memory from one render to the next. The cached
 * lookups go through current(), which compares the file's identity on disk with the kept one and
 * reads again on a difference. The UTF-8 check, the converted script and the decoded manifest are
 * filled in on first use inside the same entry, so replacing the entry drops them together with
 * the bytes. A returned reference therefore lasts only until its file is found changed.
 */
#include "extension/render_resources.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <simdjson.h>
#include <system_error>

#include "platform/unique_fd.h"

namespace {

[[noreturn]] void failWithErrno(int error) { throw std::system_error(error, std::generic_category()); }

FileIdentity identityOf(const struct stat& status) noexcept {
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

void requireUtf8(const std::string& text) {
  if (!simdjson::validate_utf8(text.data(), text.size())) failWithErrno(EILSEQ);
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) noexcept {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identityOf(status);
}

std::string readRenderResource(const std::filesystem::path& path, FileIdentity* identity) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) failWithErrno(errno);
  struct stat status {};
  // Asked of the open descriptor, not the path, so the identity belongs to the file being read
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &status) != 0) failWithErrno(errno);
  // Opening a directory read-only succeeds, so it is refused here.
  if (S_ISDIR(status.st_mode)) failWithErrno(EISDIR);

  std::string contents;
  // The size is only a hint; the loop reads to the end whatever it says.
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
  // Taken before the reading, so a write during it shows as a changed identity at the next lookup.
  if (identity) *identity = identityOf(status);
  return contents;
}

std::string readRenderResourceText(const std::filesystem::path& path) {
  std::string text = readRenderResource(path);
  requireUtf8(text);
  return text;
}

PreviewRenderer::Resources decodeRenderResources(const std::string& text) {
  // The parser owns what the elements below point into, so every string is copied out before it
  // goes.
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
  // Optional: resources without it draw no pictures.
  std::string_view diagrams;
  if (manifest["diagrams"].get(diagrams) == simdjson::SUCCESS) resources.diagrams = std::string(diagrams);
  return resources;
}

PreviewRenderer::Resources loadRenderResources(const std::filesystem::path& root) {
  return decodeRenderResources(readRenderResource(root / PreviewRenderer::resourcesFileName));
}

RenderResourceFiles::File& RenderResourceFiles::current(const std::filesystem::path& path) {
  auto kept = files_.find(path);
  // A file that can no longer be looked up compares unequal, and the read below then reports its
  // errno.
  if (kept != files_.end() && fileIdentity(path) == kept->second.identity) return kept->second;
  // Erased before the read, so that a read that throws leaves no stale entry.
  if (kept != files_.end()) files_.erase(kept);
  File file;
  file.bytes = readRenderResource(path, &file.identity);
  return files_.insert_or_assign(path, std::move(file)).first->second;
}

const std::string& RenderResourceFiles::bytes(const std::filesystem::path& path) { return current(path).bytes; }

const std::string& RenderResourceFiles::text(const std::filesystem::path& path) {
  File& file = current(path);
  if (!file.utf8) {
    requireUtf8(file.bytes);
    file.utf8 = true;
  }
  return file.bytes;
}

const ScriptSource& RenderResourceFiles::script(const std::filesystem::path& path) {
  const std::string& utf8 = text(path);
  // Not current() again: a second check of the disk could replace the entry that utf8 refers to.
  File& file = files_.at(path);
  if (!file.script) file.script = std::make_unique<const ScriptSource>(utf8);
  return *file.script;
}

const PreviewRenderer::Resources& RenderResourceFiles::resources(const std::filesystem::path& root) {
  File& file = current(root / PreviewRenderer::resourcesFileName);
  if (!file.resources) file.resources = decodeRenderResources(file.bytes);
  return *file.resources;
}

// Answers from memory without looking at the disk, so a caller can record which version it used
// and compare later.
std::optional<FileIdentity> RenderResourceFiles::keptIdentity(const std::filesystem::path& path) const {
  auto kept = files_.find(path);
  if (kept == files_.end()) return std::nullopt;
  return kept->second.identity;
}
