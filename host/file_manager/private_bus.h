#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A session bus of our own (a dbus-daemon child) on which services are
// started from `serviceFolders` only, with a connection to it. The installed
// previewer runs there: its well-known name is free on that bus, while ours
// holds it on the desktop's. The daemon goes with this object, and with this
// process should it die (parent-death signal); the services it started leave
// when their bus closes. Main thread only.
class PrivateBus {
 public:
  // Starts the daemon with its configuration and socket in `folder` (made if
  // missing); `connected` gets the connection, or null when the bus could not
  // be started or reached. It is called once, on the main thread, unless this
  // object is gone first.
  PrivateBus(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& serviceFolders,
             std::function<void(GDBusConnection*)> connected);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's configuration: a session bus listening in `folder`, anyone on it
  // may own and call anything (only this user can reach the folder).
  static std::string configuration(const std::filesystem::path& folder,
                                   const std::vector<std::filesystem::path>& serviceFolders);

 private:
  void addressRead(const char* line);
  void finish(GDBusConnection* connection);

  GCancellable* cancellable_ = g_cancellable_new();
  GSubprocess* daemon_ = nullptr;
  GDataInputStream* output_ = nullptr;
  std::function<void(GDBusConnection*)> connected_;
};
