#pragma once

#include <glib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/folder_listing.h"
#include "host/mhtml_reply.h"
#include "host/ready_replies.h"

class ServeClient;

// One window's work ahead of its user: once a note has been on screen for a
// moment, the notes before and after it in its folder are asked of the extension
// as "ahead" requests (which yield to every request the user makes), and their
// replies are kept parsed and ready, with the replies the window was given
// itself, in a bounded ReadyReplies. Going to another note cancels what still
// runs ahead; going to another folder drops what is ready too. Main thread only;
// owned by its window, and no callback reaches it once it is gone.
class NeighbourPrefetch {
 public:
  // How long the user stays on a shown note before its neighbours are asked for.
  static constexpr guint settleDelay = 300;  // ms

  // Reads and parses a reply file off the main thread, then calls back on it
  // (with null when it was not a reply), unless the window is gone by then.
  using Read = std::function<void(const std::filesystem::path& output,
                                  std::function<void(std::shared_ptr<const MhtmlReply>)> done)>;
  // A test hook event of the window's.
  using Report = std::function<void(nlohmann::json event)>;

  // `sharedFiles`: what every reply depends on beyond its note and images (the
  // published fonts' manifest), stamped with each.
  NeighbourPrefetch(ServeClient& serve, Read read, Report report,
                    std::vector<std::filesystem::path> sharedFiles);
  ~NeighbourPrefetch();  // cancels what runs ahead
  NeighbourPrefetch(const NeighbourPrefetch&) = delete;
  NeighbourPrefetch& operator=(const NeighbourPrefetch&) = delete;

  // What the extension is asked for when the user wants `note`: its target when
  // it is a symbolic link (the extension opens no final link), else `note`.
  static std::filesystem::path requestedFile(const std::filesystem::path& note);

  // The user goes to `note`: nothing waits to run ahead any more and what runs
  // is cancelled; the ready replies go too when `note` is in another folder.
  void moved(const std::filesystem::path& note);

  // `note` is on screen: its neighbours are asked for once the user has stayed
  // on it for settleDelay (unless moved() comes first).
  void settled(const std::filesystem::path& note);

  // The user stepped to `note` with Right (1) or Left (-1), and what they asked
  // for has gone out: the note after it in that direction is asked for at once,
  // so that a key held down finds the note it stops on ready or under way.
  void stepped(const std::filesystem::path& note, int step);

  // The note `step` places from `note` in its folder as last listed (off the
  // main thread: FolderListing); nothing before the folder's first listing.
  std::optional<std::filesystem::path> neighbour(const std::filesystem::path& note, int step) const {
    return listing_.neighbour(note, step);
  }
  // Runs `step` now when the folder is listed, else once it is (in place of a
  // step still waiting), so that a key pressed at once is not lost.
  void whenListed(std::function<void()> step);
  const FolderListing& listing() const { return listing_; }

  // The reply ready for `note`, made from what the disk holds now; else null.
  std::shared_ptr<const MhtmlReply> ready(const std::filesystem::path& note);

  // Keeps a reply the window was given for `note`, with the stamp of what it was
  // made from (taken when it was asked for, by stamp()).
  void keep(const std::filesystem::path& note, std::shared_ptr<const MhtmlReply> reply, ReplyStamp stamp);

  // The stamp of `files` (the note first, as the user names it) with the shared
  // files.
  ReplyStamp stamp(std::vector<std::filesystem::path> files) const;

  // Requests running ahead, and replies ready (for the hook and tests).
  std::size_t running() const { return running_.size(); }
  std::size_t readyCount() const { return replies_.count(); }

 private:
  void runAhead(const std::filesystem::path& note, int step);
  void listed();
  void cancelRunning();
  // Forgets the request `id` for `note`; false when it was cancelled meanwhile.
  bool finished(const std::filesystem::path& note, const std::string& id);

  ServeClient& serve_;
  const Read read_;
  const Report report_;
  const std::vector<std::filesystem::path> sharedFiles_;
  ReadyReplies replies_;
  std::map<std::filesystem::path, std::string> running_;  // note asked for ahead → request id, until parsed
  std::filesystem::path folder_;                          // of the note moved to last
  unsigned folderVisit_ = 0;                              // counts folder changes: what a late parse was for
  guint settle_ = 0;                                      // the settle timeout source, or 0
  std::filesystem::path settledNote_;
  bool settledUnlisted_ = false;          // settled before the folder was listed: run ahead once it is
  std::function<void()> waitingStep_;     // a step asked for before the folder was listed
  FolderListing listing_{[this] { listed(); }};  // last: its callback reaches the members above
};
