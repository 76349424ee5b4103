#pragma once

#include <utility>

#include "publisher/font_file_system.h"

// Owns one descriptor of a FontFileSystem and closes it through that file system
// on destruction. The file system must outlive it.
class FontDescriptor {
 public:
  FontDescriptor() noexcept = default;
  FontDescriptor(FontFileSystem& files, int fd) noexcept : files_(&files), fd_(fd) {}
  FontDescriptor(FontDescriptor&& other) noexcept
      : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}
  FontDescriptor& operator=(FontDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      files_ = other.files_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FontDescriptor(const FontDescriptor&) = delete;
  FontDescriptor& operator=(const FontDescriptor&) = delete;
  ~FontDescriptor() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  void reset() noexcept {
    if (fd_ >= 0) files_->close(std::exchange(fd_, -1));
  }

 private:
  FontFileSystem* files_ = nullptr;
  int fd_ = -1;
};

// Holds the snapshot lock taken on a directory descriptor and releases it on
// destruction; the descriptor must stay open until then.
class FontSnapshotLock {
 public:
  // Takes the lock (FontFileSystem::lockExclusive); fails as that does.
  FontSnapshotLock(FontFileSystem& files, int directory) : files_(files), directory_(directory) {
    files_.lockExclusive(directory_);
  }
  FontSnapshotLock(const FontSnapshotLock&) = delete;
  FontSnapshotLock& operator=(const FontSnapshotLock&) = delete;
  ~FontSnapshotLock() { files_.unlock(directory_); }

 private:
  FontFileSystem& files_;
  int directory_;
};
