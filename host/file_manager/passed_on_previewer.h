#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/file_manager/service_folders.h"
#include "host/file_manager/window_handle.h"

class PrivateBus;

// The previewer the desktop had (GNOME's, from its own package), shown every
// file that is not a note. It is started by the bus from its own service file,
// whatever an upgrade puts there, but on a bus of ours (PrivateBus), where its
// name is free while ours holds it on the desktop's; its Visible and
// SelectionEvent come back through `Events`. When no previewer is installed,
// or it cannot show the file, the file opens in its default application.
// Main thread only; no callback comes once this is gone.
class PassedOnPreviewer {
 public:
  struct Events {
    std::function<void(bool visible)> visible;              // its window came or went
    std::function<void(std::uint32_t direction)> selection;  // Left or Right there
    std::function<void(const std::string& uri)> failed;      // not shown there (then opened elsewhere)
  };

  // The private bus lives in `folder`; the environment says where service
  // files are.
  PassedOnPreviewer(std::filesystem::path folder, ServiceFolders::Environment environment, Events events);
  ~PassedOnPreviewer();
  PassedOnPreviewer(const PassedOnPreviewer&) = delete;
  PassedOnPreviewer& operator=(const PassedOnPreviewer&) = delete;

  // Shows `uri` over `parent` (starting the bus and the previewer when needed).
  void show(const std::string& uri, const WindowHandle& parent);
  // Closes its window, if it has one.
  void close();

  // The handle as version 2 of the interface writes it.
  static std::string handleText(const WindowHandle& parent);

 private:
  void connected(GDBusConnection* connection);
  void send(const std::string& uri, const std::string& handle);
  void fail(const std::string& uri);
  void busGone();
  static void signalled(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* name, GVariant* parameters, gpointer self);

  const std::filesystem::path folder_;
  const ServiceFolders::Environment environment_;
  const Events events_;
  std::unique_ptr<PrivateBus> bus_;      // while starting or up
  GDBusConnection* connection_ = nullptr;  // once connected
  guint subscriptions_[2] = {0, 0};
  gulong closedHandler_ = 0;
  GCancellable* calls_ = g_cancellable_new();  // cancelled when this goes
  // What waits for the connection: each a ShowFile (uri, handle) or, with an
  // empty uri, a Close.
  std::vector<std::pair<std::string, std::string>> waiting_;
};
