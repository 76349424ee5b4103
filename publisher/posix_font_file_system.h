/*
 * Declares the FontFileSystem that FontPublisher::publish creates when the caller passes none.
 * Publishing reaches it through the base class, so another implementation can stand in for the
 * system calls.
 */
#pragma once

#include "publisher/font_file_system.h"

// The real file system: each operation is the system call its contract in
// FontFileSystem names, relative to real descriptors. Stateless.
class PosixFontFileSystem final : public FontFileSystem {
 public:
  // Refuses a symbolic link as the last component of the path; links in earlier components are
  // still followed.
  int openDirectory(const std::filesystem::path& path) override;
  int openPath(const std::filesystem::path& path) override;
  int openDirectoryAt(int directory, const std::string& name) override;
  int makeDirectory(int directory, const std::string& name) override;
  int createFile(int directory, const std::string& name) override;
  int openFile(int directory, const std::string& name) override;
  ssize_t write(int file, const std::uint8_t* data, std::size_t size) override;
  int sync(int descriptor) override;
  // Both names lie in the same directory, so the rename stays within one file system and replaces
  // an existing target atomically.
  int rename(int directory, const std::string& from, const std::string& to) override;
  int unlink(int directory, const std::string& name) override;
  Kind kind(int directory, const std::string& name) override;
  std::optional<std::vector<std::string>> list(int directory) override;
  void close(int descriptor) noexcept override;
  Bytes readAll(int file, std::int64_t limit) override;
  void lockExclusive(int directory) override;
  void unlock(int directory) noexcept override;
};
