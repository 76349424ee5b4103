#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

// The file operations of a publication, so that tests can stand a fault-injecting
// file system in for the real one (the default, PosixFontFileSystem). Descriptors
// are plain ints that only mean something to the file system that made them;
// FontDescriptor owns one. Operations that can fail return -1 and leave the
// error number in `errno`, as the system calls they stand for do; none throws
// except `readAll` and `lockExclusive`, which fail with PreviewFileError.
class FontFileSystem {
 public:
  virtual ~FontFileSystem() = default;

  // What a name in a directory is, without following a symbolic link.
  enum class Kind { missing, regular, other };

  // open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC).
  virtual int openDirectory(const std::filesystem::path& path) = 0;
  // open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC): a directory by its path,
  // every symbolic link in it followed.
  virtual int openPath(const std::filesystem::path& path) = 0;
  // openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC).
  virtual int openDirectoryAt(int directory, const std::string& name) = 0;
  // mkdirat(directory, name, 0700).
  virtual int makeDirectory(int directory, const std::string& name) = 0;
  // openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600).
  virtual int createFile(int directory, const std::string& name) = 0;
  // openat(directory, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC).
  virtual int openFile(int directory, const std::string& name) = 0;
  virtual ssize_t write(int file, const std::uint8_t* data, std::size_t size) = 0;
  virtual int sync(int descriptor) = 0;
  // renameat within one directory, replacing any entry named `to`.
  virtual int rename(int directory, const std::string& from, const std::string& to) = 0;
  // unlinkat(directory, name, 0).
  virtual int unlink(int directory, const std::string& name) = 0;
  // fstatat(directory, name, AT_SYMLINK_NOFOLLOW), reduced to what the publisher asks.
  virtual Kind kind(int directory, const std::string& name) = 0;
  // The entry names of a directory (without "." and ".."), listed through a
  // descriptor of its own; nothing when the listing cannot be made.
  virtual std::optional<std::vector<std::string>> list(int directory) = 0;
  virtual void close(int descriptor) noexcept = 0;

  // The whole regular file behind `file`, at most `limit` bytes
  // (PreviewFiles::read). Fails with PreviewFileError.
  virtual Bytes readAll(int file, std::int64_t limit) = 0;
  // Takes the snapshot lock exclusively on a directory descriptor, waiting as
  // PreviewFonts::lock does. Fails with PreviewFileError.
  virtual void lockExclusive(int directory) = 0;
  // Releases the lock (LOCK_UN). Never fails.
  virtual void unlock(int directory) noexcept = 0;
};
