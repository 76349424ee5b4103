#include "host/ready_replies.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "core/preview_files.h"
#include "host/live_watch.h"

namespace {

ReplyStamp::File stampFile(const std::filesystem::path& file) noexcept {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  return {true,
          status.st_dev,
          status.st_ino,
          status.st_size,
          std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec,
          std::int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec};
}

// What the renderer reads of a note; empty when it cannot be read.
std::string noteHead(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<size_t>(PreviewFiles::documentLimit), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

}  // namespace

ReplyStamp ReplyStamp::of(const std::vector<std::filesystem::path>& files) noexcept {
  ReplyStamp stamp;
  try {
    stamp.files.reserve(files.size());
    for (const auto& file : files) stamp.files.emplace_back(file, stampFile(file));
    if (!files.empty()) stamp.text = std::hash<std::string>{}(noteHead(files.front()));
  } catch (...) {
    // Out of memory: a stamp no disk matches, so the reply is never used.
    stamp.files.clear();
    stamp.files.emplace_back(std::filesystem::path(), File{true, 0, 0, -1, 0, 0});
  }
  return stamp;
}

bool ReplyStamp::current() const noexcept {
  if (!std::all_of(files.begin(), files.end(),
                   [](const auto& file) { return stampFile(file.first) == file.second; }))
    return false;
  try {
    return files.empty() || std::hash<std::string>{}(noteHead(files.front().first)) == text;
  } catch (...) {
    return false;
  }
}

std::vector<std::filesystem::path> replyFiles(const std::filesystem::path& file) {
  return LiveWatch::filesToWatch(file, noteHead(file));
}

std::size_t replyBytes(const MhtmlReply& reply) noexcept {
  std::size_t bytes = reply.page.data.size();
  for (const auto& [name, part] : reply.parts) bytes += name.size() + part.data.size();
  return bytes;
}

void ReadyReplies::keep(const std::filesystem::path& note, std::shared_ptr<const MhtmlReply> reply,
                        ReplyStamp stamp) {
  auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.note == note; });
  if (same != entries_.end()) drop(same);
  if (!reply) return;
  const std::size_t size = replyBytes(*reply);
  if (size > byteLimit) return;
  entries_.push_front(Entry{note, std::move(reply), std::move(stamp), size});
  bytes_ += size;
  while (entries_.size() > countLimit || bytes_ > byteLimit) drop(std::prev(entries_.end()));
}

std::shared_ptr<const MhtmlReply> ReadyReplies::find(const std::filesystem::path& note, bool* stale) {
  if (stale != nullptr) *stale = false;
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.note == note; });
  if (entry == entries_.end()) return nullptr;
  if (!check_(entry->stamp)) {
    drop(entry);
    if (stale != nullptr) *stale = true;
    return nullptr;
  }
  entries_.splice(entries_.begin(), entries_, entry);
  return entries_.front().reply;
}

void ReadyReplies::clear() noexcept {
  entries_.clear();
  bytes_ = 0;
}

void ReadyReplies::drop(std::list<Entry>::iterator entry) {
  bytes_ -= entry->bytes;
  entries_.erase(entry);
}
