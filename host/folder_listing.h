#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "host/note_folder.h"

// The notes of the folder a window is in, listed on a worker thread and kept:
// a folder of a hundred thousand notes takes a second to list and sort, which
// the window must never wait for. The folder is followed (a GFileMonitor): each
// change lists it again, once, however many changes come while a listing
// runs. Until the first listing of a folder is there, nothing is known of it.
// Main thread only; no callback reaches the object once it is gone.
class FolderListing {
 public:
  // `listed` runs on the main thread each time a new listing is there.
  explicit FolderListing(std::function<void()> listed);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // Follows `folder` from now on and lists it, unless it is the one followed.
  void follow(const std::filesystem::path& folder);
  const std::filesystem::path& folder() const { return folder_; }

  // Whether the followed folder has been listed (perhaps before its latest change).
  bool listed() const { return listing_ != nullptr; }

  // The note `step` places from `note` in the listing at hand; nothing before
  // the first listing, past either end, or for a note of another folder.
  std::optional<std::filesystem::path> neighbour(const std::filesystem::path& note, int step) const;

  // How many listings were made (for the test hook and benchmarks).
  unsigned listings() const { return listings_; }

 private:
  void listAgain();
  void startListing();
  void finished(std::shared_ptr<const NoteFolder::Listing> listing, unsigned visit);

  std::function<void()> listed_;
  std::filesystem::path folder_;
  unsigned visit_ = 0;  // counts follow() of another folder: what a listing was made for
  std::shared_ptr<const NoteFolder::Listing> listing_;
  GFileMonitor* monitor_ = nullptr;
  GCancellable* alive_ = g_cancellable_new();  // cancelled when the object goes
  bool running_ = false;                       // a listing runs on a worker thread
  bool again_ = false;                         // the folder changed while it ran
  guint settle_ = 0;                           // lists again once changes settle (timeout source), or 0
  unsigned listings_ = 0;
};
