/*
 * Reads a published snapshot from the container directory into CSS and font bytes. Everything
 * below the container is opened relative to a descriptor already held, and the shared lock is
 * taken before current.json is opened and kept until the last font is read. The manifest is
 * validated before its file names are used, and each file's bytes are checked before they enter
 * the result. A failure at any step leaves by exception, so no partial snapshot is returned.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <string>

#include "core/preview_file_error.h"
#include "core/preview_files.h"
#include "core/preview_font_css.h"
#include "core/preview_font_lock.h"
#include "core/preview_fonts.h"
#include "platform/unique_fd.h"

namespace {

// O_NOFOLLOW refuses a symbolic link as the last path component, and O_CLOEXEC keeps the
// descriptor out of programs started by exec.
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Non-blocking so that a FIFO put in a file's place cannot stall the preview; the
// bounded read then refuses it as not a regular file.
constexpr int fileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

UniqueFd openIn(int directory, const char* name, int flags) {
  UniqueFd fd(::openat(directory, name, flags));
  if (!fd) throw PreviewFileError(PreviewFileError::unavailable);
  return fd;
}

PreviewFonts::PreviewFontReading readSnapshot(const std::filesystem::path& root,
                                              const PreviewCancellation& cancellation,
                                              const std::function<void(const CachedPreviewFont&)>& afterFont) {
  using namespace PreviewFonts;
  // Declared in the order of opening, so that they are released in reverse: the
  // fonts directory, current.json, the lock, QuickLookFonts, the container.
  UniqueFd container(::open(root.c_str(), directoryFlags));
  if (!container) throw PreviewFileError(PreviewFileError::unavailable);
  UniqueFd snapshot = openIn(container.get(), "QuickLookFonts", directoryFlags);

  // Readers never wait: while a publication holds the lock, the preview goes on
  // with the default fonts.
  if (::flock(snapshot.get(), LOCK_SH | LOCK_NB) != 0) {
    throw PreviewFileError(PreviewFileError::unavailable);
  }
  // Declared after `snapshot`, so it is destroyed first and unlocks while that descriptor is still
  // open.
  PreviewFontLockGuard lock(snapshot.get());

  UniqueFd current = openIn(snapshot.get(), "current.json", fileFlags);
  Bytes json = PreviewFiles::read(current.get(), manifestLimit, cancellation);
  auto manifest = PreviewFontManifest::decode(
      std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
  // Must precede the loop: once it passes, font.file is a digest plus extension, without a slash
  // or "..", so opening it stays inside the fonts directory.
  validate(manifest);

  PreviewFontSnapshot result{PreviewFontCSS::bodyRule(manifest.fonts), {}};
  // Leaving here means a snapshot without custom fonts needs no fonts directory.
  if (manifest.customFonts.empty()) return {std::move(manifest), std::move(result)};

  UniqueFd fonts = openIn(snapshot.get(), "fonts", directoryFlags);
  for (const auto& font : manifest.customFonts) {
    cancellation.check();
    std::string name = PreviewFontCSS::resourceName(font);
    // Entries with the same resource name share one read and one check of the bytes, yet each
    // still adds its own rule to the CSS below.
    if (!result.resources.contains(name)) {
      UniqueFd file = openIn(fonts.get(), font.file.c_str(), fileFlags);
      Bytes bytes = PreviewFiles::read(file.get(), fileLimit, cancellation);
      validate(bytes, font);
      result.resources.emplace(std::move(name),
                               PreviewAttachment{std::move(bytes), PreviewFontCSS::mimeType(font)});
    }
    result.css += PreviewFontCSS::fontFaceRule(font);
    afterFont(font);
  }
  return {std::move(manifest), std::move(result)};
}

}  // namespace

PreviewFontSnapshot PreviewFonts::read(const std::filesystem::path& root,
                                       const PreviewCancellation& cancellation) {
  return read(root, cancellation, [](const CachedPreviewFont&) {});
}

PreviewFontSnapshot PreviewFonts::read(const std::filesystem::path& root, const PreviewCancellation& cancellation,
                                       const std::function<void(const CachedPreviewFont&)>& afterFont) {
  return readSnapshot(root, cancellation, afterFont).snapshot;
}

PreviewFonts::PreviewFontReading PreviewFonts::readWithManifest(const std::filesystem::path& root,
                                                                const PreviewCancellation& cancellation) {
  return readSnapshot(root, cancellation, [](const CachedPreviewFont&) {});
}
