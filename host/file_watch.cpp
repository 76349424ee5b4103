/*
 * Turns directory monitor events into a callback for one path, even while parts of that path are
 * missing. arm() picks the deepest existing folder and puts a monitor on it. event() matches
 * events against the file when that folder is its parent, and otherwise calls arm() again to step
 * down. folder_ tells these two states apart, so it has to change together with monitor_.
 */
#include "host/file_watch.h"

#include <system_error>
#include <utility>

namespace {

bool names(GFile* changed, const std::filesystem::path& file) {
  if (changed == nullptr) return false;
  char* path = g_file_get_path(changed);
  if (path == nullptr) return false;
  const bool same = std::filesystem::path(path).lexically_normal() == file;
  g_free(path);
  return same;
}

}  // namespace

FileWatch::FileWatch(std::filesystem::path file, std::function<void()> changed)
    : file_(std::move(file).lexically_normal()), changed_(std::move(changed)) {
  arm();
}

FileWatch::~FileWatch() {
  if (monitor_ != nullptr) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

bool FileWatch::arm() {
  std::filesystem::path folder = file_.parent_path();
  std::error_code error;
  // For /a/b/c.txt with just /a present, this tries /a/b and stops at /a; the root has no relative
  // path, which ends the climb.
  while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path())
    folder = folder.parent_path();
  // event() also comes here after a plain file deletion; the monitor then stays as it is.
  if (folder == folder_ && monitor_ != nullptr) return false;
  if (monitor_ != nullptr) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_clear_object(&monitor_);
  }
  // Stays empty if no monitor can be made, so watching() does not name a folder left behind.
  folder_.clear();
  GFile* directory = g_file_new_for_path(folder.c_str());
  monitor_ = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(directory);
  if (monitor_ == nullptr) return true;
  folder_ = folder;
  g_signal_connect(
      monitor_, "changed",
      G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent kind, gpointer self) {
        static_cast<FileWatch*>(self)->event(file, other, kind);
      }),
      this);
  return true;
}

void FileWatch::event(GFile* file, GFile* other, GFileMonitorEvent kind) {
  if (folder_ == file_.parent_path()) {
    if (kind == G_FILE_MONITOR_EVENT_CHANGED || kind == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    if (names(file, file_) || names(other, file_)) changed_();
    // The folder itself may have gone: watched again from where its path still is.
    if (kind == G_FILE_MONITOR_EVENT_DELETED || kind == G_FILE_MONITOR_EVENT_MOVED_OUT) arm();
    return;
  }
  // A folder above: a step of the path may have appeared (or gone). The file
  // may have arrived in the new folder before it was watched.
  if (arm() && folder_ == file_.parent_path()) {
    std::error_code error;
    if (std::filesystem::exists(file_, error)) changed_();
  }
}
