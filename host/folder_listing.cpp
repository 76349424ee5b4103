/*
 * Lists a folder off the main thread and swaps the result in when it is done. follow() sets up a
 * monitor and starts a listing; monitor events go through listAgain(), which waits for a pause.
 * startListing() then hands a Job to a worker, and finished() takes the result back on the main
 * thread. At most one listing runs at a time: running_ guards this, and again_ remembers a request
 * that came meanwhile. visit_ tells results for the current folder from those for one already
 * left.
 */
#include "host/folder_listing.h"

#include <utility>

namespace {

// Changes come in bursts (a sync tool, a checkout): listed again once they pause.
constexpr guint settleDelay = 100;  // ms

// All the worker sees of a listing: it gets copies of the folder and visit, so it never reads the
// FolderListing, whose fields may change or vanish meanwhile.
struct Job {
  std::filesystem::path folder;
  unsigned visit = 0;
  std::shared_ptr<const NoteFolder::Listing> listing;
};

}  // namespace

FolderListing::FolderListing(std::function<void()> listed) : listed_(std::move(listed)) {}

FolderListing::~FolderListing() {
  // The task holds its own reference to the cancellable, so a listing still running finds it
  // cancelled when its callback comes.
  g_cancellable_cancel(alive_);
  g_object_unref(alive_);
  if (settle_ != 0) g_source_remove(settle_);
  if (monitor_ != nullptr) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

void FolderListing::follow(const std::filesystem::path& folder) {
  // visit_ is 0 until the first call, which therefore goes through even for an empty path.
  if (folder == folder_ && visit_ != 0) return;
  folder_ = folder;
  ++visit_;
  listing_.reset();
  again_ = false;
  if (settle_ != 0) g_source_remove(std::exchange(settle_, 0));
  if (monitor_ != nullptr) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_clear_object(&monitor_);
  }
  GFile* directory = g_file_new_for_path(folder.c_str());
  monitor_ = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(directory);
  if (monitor_ != nullptr) {
    g_signal_connect(monitor_, "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
                       // A note's contents do not move it in the folder.
                       if (event == G_FILE_MONITOR_EVENT_CHANGED ||
                           event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT)
                         return;
                       static_cast<FolderListing*>(self)->listAgain();
                     }),
                     this);
  }
  // A listing of the folder left still runs; its end lists this one.
  if (running_) {
    again_ = true;
  } else {
    startListing();
  }
}

std::optional<std::filesystem::path> FolderListing::neighbour(const std::filesystem::path& note,
                                                              int step) const {
  if (!listing_ || note.parent_path() != folder_) return std::nullopt;
  return NoteFolder::neighbourIn(*listing_, note, step);
}

void FolderListing::listAgain() {
  // Each change restarts the wait: changes at 0, 60 and 120 ms give one listing at about 220 ms.
  if (settle_ != 0) g_source_remove(settle_);
  settle_ = g_timeout_add_once(
      settleDelay,
      [](gpointer self) {
        auto* listing = static_cast<FolderListing*>(self);
        // The one-shot source is gone after this call, so its id must not be removed later.
        listing->settle_ = 0;
        if (listing->running_) {
          listing->again_ = true;
        } else {
          listing->startListing();
        }
      },
      this);
}

void FolderListing::startListing() {
  running_ = true;
  again_ = false;
  ++listings_;
  GTask* task = g_task_new(
      nullptr, alive_,
      [](GObject*, GAsyncResult* result, gpointer self) {
        // Cancelled when the object went: it must not be reached.
        if (g_cancellable_is_cancelled(g_task_get_cancellable(G_TASK(result)))) return;
        auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        static_cast<FolderListing*>(self)->finished(std::move(job->listing), job->visit);
      },
      this);
  g_task_set_task_data(task, new Job{folder_, visit_, nullptr}, [](gpointer job) { delete static_cast<Job*>(job); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    // An exception must not leave through GLib's C frames.
    try {
      job->listing = std::make_shared<const NoteFolder::Listing>(NoteFolder::list(job->folder));
    } catch (...) {
      job->listing = std::make_shared<const NoteFolder::Listing>();  // out of memory: no notes
    }
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

void FolderListing::finished(std::shared_ptr<const NoteFolder::Listing> listing, unsigned visit) {
  running_ = false;
  // A result for a folder left behind is dropped; the listing started next uses the current
  // folder_.
  if (visit == visit_) listing_ = std::move(listing);
  // Changed while it ran, or another folder followed meanwhile: once more.
  if (again_ || visit != visit_) startListing();
  if (visit == visit_ && listed_) listed_();
}
