#include <simdjson.h>

#include <cerrno>
#include <set>
#include <span>
#include <string>

#include "core/preview_file_error.h"
#include "core/preview_font_manifest.h"
#include "core/preview_fonts.h"
#include "platform/uuid.h"
#include "publisher/font_descriptor.h"
#include "publisher/font_publication.h"
#include "publisher/font_publisher.h"
#include "publisher/font_snapshot_layout.h"
#include "publisher/posix_font_file_system.h"

namespace {

namespace Layout = FontSnapshotLayout;

[[noreturn]] void unavailable() { throw PreviewFileError(PreviewFileError::unavailable); }

void sync(FontFileSystem& files, int descriptor) {
  if (files.sync(descriptor) != 0) unavailable();
}

// Makes the entry of the directory `path` names durable in its parent, and so on
// up to the root. The container lookup makes whatever is missing of its path,
// and an earlier run may have made it and stopped before any sync; without this
// a crash could take the container, with the snapshot in it, away again. Fails
// with `unavailable` when a directory cannot be synced.
void syncAncestors(FontFileSystem& files, std::filesystem::path path) {
  path = std::filesystem::absolute(path);
  if (!path.has_filename()) path = path.parent_path();
  for (std::filesystem::path directory = path.parent_path();; directory = directory.parent_path()) {
    FontDescriptor descriptor(files, files.openPath(directory));
    if (descriptor.valid()) {
      sync(files, descriptor.get());
    } else if (errno != EACCES) {
      // A directory this user may not read is not one the lookup made (it makes
      // them 0700), and only its owner could sync it.
      unavailable();
    }
    if (directory == directory.parent_path()) return;
  }
}

// The subdirectory `name` of `parent`, made (mode 0700) when missing. Its entry
// is synced into the parent whether it was made now or found: made by an
// earlier run whose sync failed or never came, it would still vanish in a crash,
// with the snapshot written into it. Fails with `unavailable`, also when `name`
// is a symbolic link or not a directory.
FontDescriptor childDirectory(FontFileSystem& files, int parent, std::string_view name) {
  const std::string entry(name);
  if (files.makeDirectory(parent, entry) != 0 && errno != EEXIST) unavailable();
  FontDescriptor directory(files, files.openDirectoryAt(parent, entry));
  if (!directory.valid()) unavailable();
  sync(files, parent);
  return directory;
}

// A temporary file being written. However its replacement ends, the file is
// closed and then its name removed; after a successful rename that name is
// already gone and the removal finds nothing.
class TemporaryFile {
 public:
  TemporaryFile(FontFileSystem& files, int directory)
      : files_(files), directory_(directory), name_(std::string(Layout::temporaryPrefix) + Uuid::random()) {
    file_ = FontDescriptor(files_, files_.createFile(directory_, name_));
    if (!file_.valid()) unavailable();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_.reset();
    files_.unlink(directory_, name_);
  }

  int get() const noexcept { return file_.get(); }
  const std::string& name() const noexcept { return name_; }

 private:
  FontFileSystem& files_;
  int directory_;
  std::string name_;
  FontDescriptor file_;
};

// Replaces (or creates) `name` in `directory` with exactly `bytes`: written
// under a temporary name, synced, renamed over the target. Fails with
// `unavailable`; the temporary never outlives the call.
void replace(FontFileSystem& files, int directory, const std::string& name, std::span<const std::uint8_t> bytes) {
  TemporaryFile temporary(files, directory);
  while (!bytes.empty()) {
    const ssize_t written = files.write(temporary.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) unavailable();
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  sync(files, temporary.get());
  if (files.rename(directory, temporary.name(), name) != 0) unavailable();
}

// Removes the regular files of `directory` that are temporaries (`temporaryOnly`)
// or font files (otherwise) and not in `keep`. Names of the other kind,
// current.json, directories and symbolic links are left alone. Never fails: what
// cannot be listed, examined or removed stays.
void cleanup(FontFileSystem& files, int directory, const std::set<std::string>& keep, bool temporaryOnly) noexcept {
  try {
    const auto names = files.list(directory);
    if (!names) return;
    for (const std::string& name : *names) {
      if (keep.contains(name)) continue;
      if (!(temporaryOnly ? Layout::isTemporaryName(name) : Layout::isFontFileName(name))) continue;
      if (files.kind(directory, name) != FontFileSystem::Kind::regular) continue;
      files.unlink(directory, name);
    }
  } catch (...) {
    // Out of memory while listing: the sweep is a courtesy, the next one retries.
  }
}

// Adds the files that the snapshot's current manifest names to `keep`. Whether
// the sweep of old fonts may run: yes when they were added, and when there is no
// previous manifest to keep files for (none, a symbolic link or another kind of
// file, one over the limit, one that is not a valid manifest); no when it could
// not be read for a passing reason (out of descriptors or memory, an I/O
// error), since the files it names must then outlive this publication too: if
// it fails before current.json is replaced, that manifest is still the one
// readers get.
bool keepPreviousFiles(FontFileSystem& files, int snapshot, std::set<std::string>& keep) {
  const std::string name(Layout::manifestFile);
  // Not a regular file: a FIFO or device that opened, or a socket or device
  // that did not.
  const auto notRegular = [&] { return files.kind(snapshot, name) == FontFileSystem::Kind::other; };
  try {
    FontDescriptor file(files, files.openFile(snapshot, name));
    if (!file.valid()) return errno == ENOENT || errno == ELOOP || notRegular();
    Bytes bytes;
    try {
      bytes = files.readAll(file.get(), PreviewFonts::manifestLimit);
    } catch (const PreviewFileError& error) {
      return error.kind() == PreviewFileError::limit || notRegular();
    }
    try {
      const PreviewFontManifest previous = PreviewFontManifest::decode(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      PreviewFonts::validate(previous);
      for (const CachedPreviewFont& font : previous.customFonts) keep.insert(font.file);
    } catch (const simdjson::simdjson_error& error) {
      return error.error() != simdjson::MEMALLOC;
    } catch (const PreviewFileError&) {
      // Not valid by the manifest's rules.
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void FontPublisher::publish(const std::filesystem::path& root, Bytes data,
                            const std::function<void()>& afterOpen) {
  PosixFontFileSystem files;
  publish(root, std::move(data), afterOpen, files);
}

void FontPublisher::publish(const std::filesystem::path& root, Bytes data,
                            const std::function<void()>& afterOpen, FontFileSystem& files) {
  const FontPublication publication = FontPublication::prepare(std::move(data));

  // Declared in this order so that they end in the reverse one: the fonts
  // directory is closed, the lock released, then the snapshot directory and the
  // container closed.
  FontDescriptor container(files, files.openDirectory(root));
  if (!container.valid()) unavailable();
  syncAncestors(files, root);
  FontDescriptor snapshot = childDirectory(files, container.get(), Layout::snapshotDirectory);
  FontSnapshotLock lock(files, snapshot.get());
  // Also syncs the snapshot directory: an earlier publication whose last sync
  // failed may have left a current.json that a crash would still take back, and
  // the sweep below keeps only the files of the manifest it sees.
  FontDescriptor fonts = childDirectory(files, snapshot.get(), Layout::fontsDirectory);
  if (afterOpen) afterOpen();

  // Whatever the fonts directory shows is made durable before anything is
  // removed, for the same reason.
  sync(files, fonts.get());

  cleanup(files, snapshot.get(), {}, true);
  cleanup(files, fonts.get(), {}, true);

  std::set<std::string> keep;
  for (const PublishedFontFile& file : publication.files) keep.insert(file.file);
  if (keepPreviousFiles(files, snapshot.get(), keep)) cleanup(files, fonts.get(), keep, false);

  // Fonts first and synced, the manifest after: current.json never names a file
  // that is not there.
  for (const PublishedFontFile& file : publication.files) replace(files, fonts.get(), file.file, file.data);
  sync(files, fonts.get());
  const auto& manifest = publication.manifest;
  replace(files, snapshot.get(), std::string(Layout::manifestFile),
          std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
  sync(files, snapshot.get());
}
