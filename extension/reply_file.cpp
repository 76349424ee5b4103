#include "extension/reply_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/unique_fd.h"
#include "platform/uuid.h"

namespace {

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `existing` (the output as it is now, not followed) is the note: the
// note's own name or link, or the file it names.
bool isNote(const struct stat& existing, const std::filesystem::path& note) {
  if (note.empty()) return false;
  struct stat named {};
  if (::lstat(note.c_str(), &named) == 0 && sameFile(existing, named)) return true;
  struct stat target {};
  return ::stat(note.c_str(), &target) == 0 && sameFile(existing, target);
}

// A temporary name in a folder, removed on destruction unless kept.
class TemporaryName {
 public:
  TemporaryName(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
  }
  const char* c_str() const noexcept { return name_.c_str(); }
  void keep() noexcept { kept_ = true; }

 private:
  int folder_;
  std::string name_;
  bool kept_ = false;
};

}  // namespace

bool writeReplyFile(const std::filesystem::path& output, std::string_view data,
                    const std::filesystem::path& note) {
  const std::filesystem::path name = output.filename();
  if (name.empty() || name == "." || name == "..") return false;
  const std::filesystem::path folderPath = output.has_parent_path() ? output.parent_path() : ".";
  UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return false;

  struct stat existing {};
  if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode) || isNote(existing, note)) return false;
  } else if (errno != ENOENT) {
    return false;
  }

  // A name of our own that no earlier file has: the output's name could be
  // as long as a name may be, so it is not part of it.
  TemporaryName temporary(folder.get(), ".zarnok-reply-" + Uuid::random());
  UniqueFd file(
      ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) return false;
  if (!writeAll(file.get(), data)) return false;
  if (::close(file.release()) != 0) return false;
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) return false;
  temporary.keep();
  return true;
}
