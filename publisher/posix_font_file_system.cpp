/*
 * Passes file operations of the font publisher straight to Linux system calls, mostly relative to
 * a directory descriptor, so a name stays bound to the opened directory even if its path is
 * renamed meanwhile. Failures of the plain calls come back as -1 with errno left for the caller,
 * which decides by it: publishing accepts EEXIST from makeDirectory and retries a write on EINTR.
 * Descriptors returned here belong to the caller and end in close().
 */
#include "publisher/posix_font_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "core/preview_cancellation.h"
#include "core/preview_files.h"
#include "core/preview_fonts.h"
#include "platform/unique_fd.h"

namespace {

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirectoryListingCloser {
  void operator()(DIR* listing) const noexcept { ::closedir(listing); }
};

}  // namespace

int PosixFontFileSystem::openDirectory(const std::filesystem::path& path) {
  return ::open(path.c_str(), directoryFlags);
}

int PosixFontFileSystem::openPath(const std::filesystem::path& path) {
  // Without O_NOFOLLOW, unlike directoryFlags: a directory above the container may be reached
  // through a symbolic link, and its target is then what gets synced.
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int PosixFontFileSystem::openDirectoryAt(int directory, const std::string& name) {
  return ::openat(directory, name.c_str(), directoryFlags);
}

int PosixFontFileSystem::makeDirectory(int directory, const std::string& name) {
  return ::mkdirat(directory, name.c_str(), 0700);
}

int PosixFontFileSystem::createFile(int directory, const std::string& name) {
  // O_EXCL makes an existing name fail with EEXIST, so a new temporary never writes into a file
  // already there.
  return ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int PosixFontFileSystem::openFile(int directory, const std::string& name) {
  // O_NONBLOCK keeps a FIFO under this name from blocking the open until a writer comes. A
  // symbolic link fails with ELOOP, which keepPreviousFiles takes as no previous manifest.
  return ::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

ssize_t PosixFontFileSystem::write(int file, const std::uint8_t* data, std::size_t size) {
  // May write fewer bytes than asked; replace() loops over the rest.
  return ::write(file, data, size);
}

int PosixFontFileSystem::sync(int descriptor) { return ::fsync(descriptor); }

int PosixFontFileSystem::rename(int directory, const std::string& from, const std::string& to) {
  return ::renameat(directory, from.c_str(), directory, to.c_str());
}

int PosixFontFileSystem::unlink(int directory, const std::string& name) {
  return ::unlinkat(directory, name.c_str(), 0);
}

FontFileSystem::Kind PosixFontFileSystem::kind(int directory, const std::string& name) {
  struct stat status {};
  // The link itself is examined, not its target, so a symbolic link counts as other and cleanup
  // leaves it alone.
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return Kind::missing;
  return S_ISREG(status.st_mode) ? Kind::regular : Kind::other;
}

std::optional<std::vector<std::string>> PosixFontFileSystem::list(int directory) {
  // A listing of its own descriptor: closing the listing must not close the
  // caller's descriptor, and its position must not be shared.
  UniqueFd own(::openat(directory, ".", directoryFlags));
  if (!own) return std::nullopt;
  std::unique_ptr<DIR, DirectoryListingCloser> listing(::fdopendir(own.get()));
  // fdopendir takes the descriptor over only on success; after a failure `own` still closes it.
  if (!listing) return std::nullopt;
  own.release();  // the listing owns it now

  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  return names;
}

void PosixFontFileSystem::close(int descriptor) noexcept { ::close(descriptor); }

Bytes PosixFontFileSystem::readAll(int file, std::int64_t limit) {
  return PreviewFiles::read(file, limit, PreviewCancellation());
}

void PosixFontFileSystem::lockExclusive(int directory) {
  PreviewFonts::lock(directory, LOCK_EX, PreviewCancellation());
}

void PosixFontFileSystem::unlock(int directory) noexcept { ::flock(directory, LOCK_UN); }
