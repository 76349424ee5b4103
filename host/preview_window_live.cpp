#include <nlohmann/json.hpp>
#include <system_error>

#include "host/live_watch.h"
#include "host/preview_window.h"

// The live preview: the note, and what its page was made from, are watched;
// a change renders the note again where the reader is.

namespace {

constexpr guint rerenderDelay = 60;     // ms after the last change on disk, so a save is whole
constexpr guint monitorRateLimit = 50;  // ms between two change events of one file

}  // namespace


void PreviewWindow::watch(std::vector<std::filesystem::path> sources) {
  // The note first, so that its folder is always among those watched.
  std::vector<std::filesystem::path> files{note_.lexically_normal()};
  if (file_ != note_) files.push_back(file_.lexically_normal());
  for (auto& source : sources) files.push_back(source.lexically_normal());
  sources_ = std::move(sources);
  const auto folders = LiveWatch::foldersToWatch(files);
  for (GFileMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
  monitors_.clear();
  watched_ = std::set<std::filesystem::path>(files.begin(), files.end());
  // Folders, not files: an editor that saves by renaming a new file over the note
  // replaces the watched file, and a missing image may appear later. A folder
  // that is not there holds nothing to show.
  for (const auto& folder : folders) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) continue;
    GFile* directory = g_file_new_for_path(folder.c_str());
    GFileMonitor* monitor = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(directory);
    if (monitor == nullptr) continue;
    g_file_monitor_set_rate_limit(monitor, monitorRateLimit);
    g_signal_connect(
        monitor, "changed",
        G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self) {
          static_cast<PreviewWindow*>(self)->fileChanged(file, other);
        }),
        this);
    monitors_.push_back(monitor);
  }
}

void PreviewWindow::fileChanged(GFile* file, GFile* other) {
  auto matters = [this](GFile* changed) {
    if (changed == nullptr) return false;
    char* path = g_file_get_path(changed);
    if (path == nullptr) return false;
    const std::filesystem::path changedPath = std::filesystem::path(path).lexically_normal();
    g_free(path);
    return watched_.contains(changedPath);
  };
  if (!matters(file) && !matters(other)) return;
  // A save is often several writes: render once they have settled.
  if (rerender_ != 0) g_source_remove(rerender_);
  rerender_ = g_timeout_add_once(
      rerenderDelay,
      [](gpointer self) {
        auto* window = static_cast<PreviewWindow*>(self);
        window->rerender_ = 0;
        // A render still running is let finish, so that an editor saving faster
        // than the note renders still shows new versions, never more than one
        // behind.
        if (!window->requestId_.empty()) {
          window->renderAgain_ = true;
        } else {
          window->show(window->note_, true);
        }
      },
      this);
}
