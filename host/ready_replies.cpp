/*
 * Holds finished replies in memory by note and hands one out only while its stamp still passes the
 * check. A stamp records the file system's view of each source file and a hash of the first file's
 * text; whatever leaves it in doubt sets matchesNothing, which costs a new render instead of
 * showing old content. The entries run from most to least recently used, and bytes_ must stay the
 * sum of their sizes, so single entries leave through drop().
 */
#include "host/ready_replies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/preview_files.h"
#include "platform/unique_fd.h"

namespace {

// How far before the request a file's change time must lie to count as older
// than it: the kernel stamps changes with its coarse clock, which lags the
// precise one by up to a tick (4 ms at 250 Hz).
constexpr std::int64_t clockSlack = 20'000'000;  // ns

std::int64_t nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

// A symbolic link is stamped twice, as itself and as the file it leads to, so that pointing it
// elsewhere shows as well as an edit of its target. A missing file, or a link leading nowhere,
// returns early without `exists` being set, so its later appearance changes the stamp.
ReplyStamp::File stampFile(const std::filesystem::path& file) noexcept {
  ReplyStamp::File stamp;
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return stamp;
  if (S_ISLNK(status.st_mode)) {
    stamp.link = true;
    stamp.linkInode = status.st_ino;
    stamp.linkChanged = nanoseconds(status.st_ctim);
    try {
      std::error_code error;
      stamp.target = std::filesystem::read_symlink(file, error).string();
    } catch (...) {
      stamp.target = "\n";  // out of memory: no link points there
    }
    if (::stat(file.c_str(), &status) != 0) return stamp;
  }
  stamp.exists = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modified = nanoseconds(status.st_mtim);
  stamp.changed = nanoseconds(status.st_ctim);
  return stamp;
}

}  // namespace

std::string noteHead(const std::filesystem::path& file) {
  struct stat status {};
  // Checked before opening, so that a pipe or device is not opened at all, and again on the
  // descriptor, since the path may have been replaced in between.
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  std::string text(static_cast<size_t>(PreviewFiles::documentLimit), '\0');
  size_t held = 0;
  // One read may return less than asked for: the loop goes on until the limit, the end of the file
  // or an error, and keeps what it has by then.
  while (held < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + held, text.size() - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<size_t>(got);
  }
  text.resize(held);
  return text;
}

ReplyStamp ReplyStamp::of(const std::vector<std::filesystem::path>& files) noexcept {
  ReplyStamp stamp;
  try {
    stamp.files.reserve(files.size());
    for (const auto& file : files) stamp.files.emplace_back(file, stampFile(file));
    // The first file is the note; its text is hashed so that an edit which leaves size and times
    // alike is still noticed.
    if (!files.empty()) stamp.text = std::hash<std::string>{}(noteHead(files.front()));
  } catch (...) {
    stamp.matchesNothing = true;  // out of memory: the reply is never used
  }
  return stamp;
}

// Adds files that became known only after the request at `since`. One already stamped keeps its
// earlier stamp.
void ReplyStamp::add(const std::vector<std::filesystem::path>& more, std::int64_t since) noexcept {
  try {
    for (const auto& file : more) {
      if (std::any_of(files.begin(), files.end(), [&](const auto& stamped) { return stamped.first == file; }))
        continue;
      auto stamp = stampFile(file);
      // A file changed since the request may have been read before or after that change, so the
      // whole stamp is voided. With `since` at 1,000,000,000 the bound is 980,000,000: a change at
      // 985,000,000 voids it, one at 970,000,000 does not.
      if ((stamp.exists && stamp.changed >= since - clockSlack) ||
          (stamp.link && stamp.linkChanged >= since - clockSlack))
        matchesNothing = true;
      files.emplace_back(file, std::move(stamp));
    }
  } catch (...) {
    matchesNothing = true;
  }
}

// The wall clock, because file change times are in it and add() compares the two.
std::int64_t ReplyStamp::now() noexcept {
  timespec time{};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return nanoseconds(time);
}

bool ReplyStamp::current() const noexcept {
  if (matchesNothing) return false;
  // The cheap comparison comes first; the note is read again only when every file's stamp is
  // equal.
  if (!std::all_of(files.begin(), files.end(),
                   [](const auto& file) { return stampFile(file.first) == file.second; }))
    return false;
  try {
    return files.empty() || std::hash<std::string>{}(noteHead(files.front().first)) == text;
  } catch (...) {
    return false;
  }
}

std::size_t replyBytes(const MhtmlReply& reply) noexcept {
  std::size_t bytes = reply.page.data.size();
  for (const auto& [name, part] : reply.parts) bytes += name.size() + part.data.size();
  return bytes;
}

void ReadyReplies::keep(const std::filesystem::path& note, std::shared_ptr<const MhtmlReply> reply,
                        ReplyStamp stamp) {
  auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.note == note; });
  // The old entry goes even when the new reply is then turned down, so that it cannot be found in
  // its place.
  if (same != entries_.end()) drop(same);
  if (!reply || reply->isNotice()) return;
  const std::size_t size = replyBytes(*reply);
  // Let in, a reply over the limit would push out all the others and then itself.
  if (size > byteLimit) return;
  entries_.push_front(Entry{note, std::move(reply), std::move(stamp), size});
  bytes_ += size;
  while (entries_.size() > countLimit || bytes_ > byteLimit) drop(std::prev(entries_.end()));
}

// `stale`, if given, tells a reply dropped as outdated from one that was not held; both return
// null.
std::shared_ptr<const MhtmlReply> ReadyReplies::find(const std::filesystem::path& note, bool* stale) {
  if (stale != nullptr) *stale = false;
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.note == note; });
  if (entry == entries_.end()) return nullptr;
  if (!check_(entry->stamp)) {
    drop(entry);
    if (stale != nullptr) *stale = true;
    return nullptr;
  }
  // Moves the entry to the front without copying it, which puts it last in line for eviction.
  entries_.splice(entries_.begin(), entries_, entry);
  return entries_.front().reply;
}

void ReadyReplies::clear() noexcept {
  entries_.clear();
  bytes_ = 0;
}

void ReadyReplies::drop(std::list<Entry>::iterator entry) {
  // Subtracted first, as erasing the entry ends the iterator's use.
  bytes_ -= entry->bytes;
  entries_.erase(entry);
}
