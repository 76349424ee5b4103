#pragma once

#include <filesystem>

// A directory only this user can enter (mode 0700), made afresh under
// $XDG_RUNTIME_DIR when that is an absolute path, else under the system's
// temporary directory, and removed with everything in it on destruction. The
// extension writes its replies here. Throws std::system_error when it cannot be made.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(const char* prefix);
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};
