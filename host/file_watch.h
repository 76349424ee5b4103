#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>

// Follows one file that may not exist yet, nor the folders above it: watches
// the nearest folder of its path that exists, and steps down as the folders
// below appear (GLib would notice a file in a folder that did not exist only
// by a scan every few seconds). `changed` runs on the main thread when the file
// appears, is replaced (a rename over it) or is written to completion; a write
// still under way is not told. Main thread only.
class FileWatch {
 public:
  FileWatch(std::filesystem::path file, std::function<void()> changed);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The folder watched now, or empty when none could be.
  const std::filesystem::path& watching() const { return folder_; }

 private:
  // Watches the nearest existing folder; says whether it is another one.
  bool arm();
  void event(GFile* file, GFile* other, GFileMonitorEvent kind);

  std::filesystem::path file_;
  std::function<void()> changed_;
  std::filesystem::path folder_;
  GFileMonitor* monitor_ = nullptr;
};
