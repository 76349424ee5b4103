#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/mhtml_reply.h"

// What a reply was made from, as the disk had it: each file by device, inode,
// size, modification and change times, or its absence; a symbolic link also as
// the link itself (which link, and where it points), so that a link pointed
// elsewhere or a file renamed over it is a change; the first file (the note) by
// its text too, since a save in place that keeps the size may keep both times
// as well (they tick in the kernel's coarse clock, milliseconds apart). The note
// is stamped when its reply is asked for; the files the reply names (its
// images) only when it arrives, so one changed after the reply was asked for
// makes the stamp match nothing: the reply may hold it either way. A reply
// whose files no longer match is stale. Plain value.
struct ReplyStamp {
  struct File {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // ns since the epoch
    std::int64_t changed = 0;   // ns since the epoch; any write or rename moves it
    // For a symbolic link: the link's own inode and change time, and its target.
    bool link = false;
    ino_t linkInode = 0;
    std::int64_t linkChanged = 0;
    std::string target;
    bool operator==(const File&) const = default;
  };
  std::vector<std::pair<std::filesystem::path, File>> files;
  std::size_t text = 0;    // a hash of the first file's first PreviewFiles::documentLimit bytes
  bool matchesNothing = false;  // a file changed while the reply was made, or memory ran out
  bool operator==(const ReplyStamp&) const = default;

  // The files as they are now. Never fails: a file that cannot be looked at
  // counts as absent, a text that cannot be read (or a file that is not a
  // regular one, which is never opened) as empty.
  static ReplyStamp of(const std::vector<std::filesystem::path>& files) noexcept;
  // Adds `files` as they are now, those already stamped left as they are. One
  // whose change time is not clearly before `since` (ns since the epoch, when the
  // reply was asked for) makes the stamp match nothing.
  void add(const std::vector<std::filesystem::path>& files, std::int64_t since) noexcept;
  // Whether every file is still as stamped.
  bool current() const noexcept;
  // Now, in the clock of the files' change times (ns since the epoch).
  static std::int64_t now() noexcept;
};

// The first `PreviewFiles::documentLimit` bytes of `file` (all the renderer
// reads), through symbolic links; empty when it cannot be read or is not a
// regular file. Never waits: what is not a regular file (a FIFO, a device) is
// never opened, and the file is opened non-blocking, so that a FIFO put in its
// place between the look and the open cannot hold the caller.
std::string noteHead(const std::filesystem::path& file);

// The bytes a reply holds: its page and attachments.
std::size_t replyBytes(const MhtmlReply& reply) noexcept;

// Replies made ready for notes the user may go to next, each with the stamp of
// what it was made from, bounded in number and bytes: the least recently used go
// first. A reply is only ever handed out while its stamp is current, so a note
// or image changed on disk since is never shown from here. Plain object of one
// thread; the replies are shared immutable values.
class ReadyReplies {
 public:
  static constexpr std::size_t countLimit = 4;                     // the two neighbours and two recent notes
  static constexpr std::size_t byteLimit = std::size_t{64} << 20;  // 64 MiB of pages and attachments

  // Whether a stamp still matches the disk; replaceable for tests.
  using Check = std::function<bool(const ReplyStamp&)>;
  explicit ReadyReplies(Check check = [](const ReplyStamp& stamp) { return stamp.current(); })
      : check_(std::move(check)) {}

  // Keeps `reply` for `note`, in place of what was kept for it, as the most
  // recently used; then drops the least recently used others beyond the limits.
  // A reply larger than byteLimit alone is not kept, nor is a notice: it tells
  // how one attempt went (a timeout, a limit), and the next may go otherwise.
  void keep(const std::filesystem::path& note, std::shared_ptr<const MhtmlReply> reply, ReplyStamp stamp);

  // The reply kept for `note` when its stamp is still current (now the most
  // recently used), else null; a stale one is dropped and `stale` set.
  std::shared_ptr<const MhtmlReply> find(const std::filesystem::path& note, bool* stale = nullptr);

  void clear() noexcept;
  std::size_t count() const noexcept { return entries_.size(); }
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  struct Entry {
    std::filesystem::path note;
    std::shared_ptr<const MhtmlReply> reply;
    ReplyStamp stamp;
    std::size_t bytes = 0;
  };
  void drop(std::list<Entry>::iterator entry);

  Check check_;
  std::list<Entry> entries_;  // most recently used first
  std::size_t bytes_ = 0;
};
