/*
 * Gives tests scratch space on disk, a way to run the Python note generators, and the locations of
 * the built executables. A generator runs through the shell with its output redirected to a
 * listing inside the target directory, which is then read back with the same helper the tests use.
 * The executable paths all derive from one directory set at build time.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <sstream>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

TemporaryDirectory::TemporaryDirectory() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("zarnok-test-" + std::to_string(random()));
    // True only if this call made the directory, so two tests never share one; a name already
    // taken leads to another draw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The argument goes in unquoted, so the shell can split it into several words. The directory must
// already exist, and names.txt stays in it beside the notes.
std::vector<std::string> generatedNotes(const std::string& script, const std::string& argument,
                                        const std::filesystem::path& directory, const std::vector<std::string>& names) {
  const std::string generator = std::string(ZARNOK_SOURCE_DIR) + "/tests/e2e/" + script;
  const std::string listing = (directory / "names.txt").string();
  std::string command = "python3 '" + generator + "' " + argument + " '" + directory.string() + "'";
  for (const auto& name : names) command += " '" + name + "'";
  command += " > '" + listing + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::string> written;
  std::istringstream lines(readFile(listing));
  for (std::string name; std::getline(lines, name);) {
    if (!name.empty()) written.push_back(name);
  }
  return written;
}

// The count includes the descriptor that the iterator itself holds open, which cancels out when
// two counts are compared.
int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::filesystem::path appDirectory() { return ZARNOK_APP_DIR; }
std::filesystem::path extensionExecutable() {
  return appDirectory() / "Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook";
}
std::filesystem::path publisherExecutable() { return appDirectory() / "Contents/MacOS/ZarnokQuickLookFonts"; }
std::filesystem::path hostExecutable() { return appDirectory() / "Contents/MacOS/Zarnok"; }

}  // namespace testing_support
