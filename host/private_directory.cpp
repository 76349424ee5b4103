/*
 * Ties a directory on disk to the life of an object: the constructor makes it under the place
 * base() picks, and the destructor deletes the tree.
 */
#include "host/private_directory.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::filesystem::path base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, error))
    return runtime;
  return std::filesystem::temp_directory_path();
}

}  // namespace

PrivateDirectory::PrivateDirectory(const char* prefix) {
  std::string pattern = (base() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes the directory with mode 0700 and a name nobody could guess.
  if (::mkdtemp(buffer.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = buffer.data();
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ignored;
  // The error_code form, as a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}
