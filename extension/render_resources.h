#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "extension/preview_renderer.h"
#include "platform/script_engine.h"

// The renderer's trusted resource files, read whole and without limits: they ship
// with the extension. Every function fails with std::system_error carrying the
// errno of the failed call (EILSEQ for text that is not UTF-8).

// What tells one version of a file from another without reading it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) noexcept {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

// The identity of the file at `path` now (symbolic links followed); nothing when it
// cannot be looked up.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) noexcept;

// The whole file at `path`; `identity`, when given, receives the identity of the
// file that was read.
std::string readRenderResource(const std::filesystem::path& path, FileIdentity* identity = nullptr);

// The whole file at `path`, which must be valid UTF-8.
std::string readRenderResourceText(const std::filesystem::path& path);

// resources.json decoded from its text. Fails with simdjson::simdjson_error when the
// text is not JSON, "scripts" is not an array of strings or "fonts" is not an
// object of strings. "diagrams" names the drawing library when it is a string;
// other keys are ignored.
PreviewRenderer::Resources decodeRenderResources(const std::string& text);

// `root`/resources.json read and decoded, with the failures of both.
PreviewRenderer::Resources loadRenderResources(const std::filesystem::path& root);

// The resource files as one render after another reads them: each file is read
// once and kept for as long as its identity stays the same, so that a change on
// disk (a new bundle) is seen by the next render. Not thread-safe: one owner, on
// one thread at a time.
class RenderResourceFiles {
 public:
  // The file's bytes, read again when its identity changed. Fails as
  // readRenderResource; a failure forgets what was kept of the file.
  const std::string& bytes(const std::filesystem::path& path);
  // The same for a file that must be valid UTF-8.
  const std::string& text(const std::filesystem::path& path);
  // That text converted for the script engine, converted again only when the file
  // changed (a script evaluated in a new context per render). Fails as text.
  const ScriptSource& script(const std::filesystem::path& path);
  // `root`/resources.json decoded, decoded again only when the file changed. Fails
  // as loadRenderResources.
  const PreviewRenderer::Resources& resources(const std::filesystem::path& root);
  // The identity the kept copy of `path` was read with; nothing when none is kept.
  std::optional<FileIdentity> keptIdentity(const std::filesystem::path& path) const;

 private:
  struct File {
    FileIdentity identity;
    std::string bytes;
    bool utf8 = false;                                    // checked to be valid UTF-8
    std::optional<PreviewRenderer::Resources> resources;  // decoded, for resources.json
    std::unique_ptr<const ScriptSource> script;           // converted, for a script
  };
  File& current(const std::filesystem::path& path);

  std::map<std::filesystem::path, File> files_;
};
