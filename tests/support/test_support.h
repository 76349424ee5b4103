#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// Runs a note generator of tests/e2e (`python3 SCRIPT ARGUMENTS... DIRECTORY
// NAMES...`), which writes notes into `directory` and lists them a line each;
// returns those names, or nothing when the generator failed.
std::vector<std::string> generatedNotes(const std::string& script, const std::string& argument,
                                        const std::filesystem::path& directory,
                                        const std::vector<std::string>& names = {});

// Number of open descriptors of this process (entries of /proc/self/fd).
int openDescriptorCount();

// Paths of the built bundle.
std::filesystem::path appDirectory();
std::filesystem::path extensionExecutable();
std::filesystem::path publisherExecutable();
std::filesystem::path hostExecutable();

}  // namespace testing_support
