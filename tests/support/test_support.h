#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Helpers shared by the tests: real temporary directories and small files.
namespace testing_support {

// A fresh directory under the system temporary directory, removed (with its
// contents) on destruction.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `path`, creating parent directories.
void writeFile(const std::filesystem::path& path, std::string_view contents);
std::string readFile(const std::filesystem::path& path);

// Number of open descriptors of this process (entries of /proc/self/fd).
int openDescriptorCount();

// Paths of the built bundle.
std::filesystem::path appDirectory();
std::filesystem::path extensionExecutable();
std::filesystem::path publisherExecutable();
std::filesystem::path hostExecutable();

}  // namespace testing_support
