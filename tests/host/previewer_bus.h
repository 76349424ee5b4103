/*
 * Makes blocking D-Bus calls to a previewer and records the signals it sends back. Signals are not
 * recorded as they arrive: they wait on a main context private to each FileManager until pump()
 * dispatches them to the static handlers, which append to the two vectors. The calls, the getters
 * and the waits all pump, so a test needs no main loop of its own. Recording starts at
 * construction, so the object must exist before the action whose signals are to be counted.
 */
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// The file manager's side of the previewer interfaces, for tests: calls made
// as GNOME Files and Nemo make them, on the session bus the test runs on, and
// the Visible changes and SelectionEvents that come back from the name's owner.
namespace previewer_bus {

using namespace std::chrono_literals;

// The same text serves as a bus name in gnomeName and as an interface name in version1; the two
// are passed in different places of a call.
inline constexpr const char* gnomeName = "org.gnome.NautilusPreviewer";
inline constexpr const char* gnomePath = "/org/gnome/NautilusPreviewer";
inline constexpr const char* version2 = "org.gnome.NautilusPreviewer2";
inline constexpr const char* version1 = "org.gnome.NautilusPreviewer";
inline constexpr const char* nemoName = "org.nemo.Preview";
inline constexpr const char* nemoPath = "/org/nemo/Preview";

class FileManager {
 public:
  // What a call came to; the reply's own values are dropped.
  struct Answer {
    std::string error;  // the D-Bus error's name, or empty
    std::chrono::milliseconds took{};
  };

  // Without a session bus the test is marked failed and bus_ stays null; the destructor copes with
  // that state.
  FileManager() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    // GDBus delivers a subscription's signals to the context that was the thread's default when it
    // was made, so both subscriptions must lie between this push and the pop.
    g_main_context_push_thread_default(context_);
    // Listens to property changes of every interface at this path; changed() sorts out the one
    // that matters.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, gnomeName, "org.freedesktop.DBus.Properties", "PropertiesChanged", gnomePath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, changed, this, nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_, gnomeName, version2, "SelectionEvent",
                                                                gnomePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                selected, this, nullptr));
    g_main_context_pop_thread_default(context_);
  }
  ~FileManager() {
    // Unsubscribing comes first; what is still queued on the context is then dispatched while the
    // vectors it may write to are alive.
    for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, subscription);
    pump();
    if (bus_ != nullptr) g_object_unref(bus_);
    g_main_context_unref(context_);
  }
  // The subscriptions hold this object's address, so it must not be copied.
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // Waits until `name` has an owner on the bus.
  bool waitForOwner(const char* name = gnomeName, std::chrono::seconds allowed = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    while (std::chrono::steady_clock::now() < deadline) {
      // The question goes to the bus itself, so asking does not start the service. A failed call
      // counts as no owner yet, and as one call may take up to 5 s, the wait can run past
      // `allowed`.
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "NameHasOwner",
                                                    g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      gboolean owned = FALSE;
      if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
      }
      if (owned) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // A method call (`parameters` floating, or null), its error and how long it took.
  Answer call(const char* interface, const char* method, GVariant* parameters, const char* name = gnomeName,
              const char* path = gnomePath, int timeoutMs = 30000) {
    const auto start = std::chrono::steady_clock::now();
    GError* error = nullptr;
    // The call takes over a floating `parameters`, so callers need not free what g_variant_new
    // gave them.
    GVariant* reply = g_dbus_connection_call_sync(bus_, name, path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    Answer answer;
    // Taken before pump(), so handling signals does not count towards the time.
    answer.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) {
      // Null for an error that did not come over the bus, such as a local timeout; the message is
      // then kept instead of a name.
      char* remote = g_dbus_error_get_remote_error(error);
      answer.error = remote != nullptr ? remote : error->message;
      g_free(remote);
      g_error_free(error);
    }
    // Signals that came in while the call blocked are recorded before the caller looks at them.
    pump();
    return answer;
  }
  Answer show(const std::string& uri, const std::string& handle = "x11:0", bool closeIfShown = true) {
    return call(version2, "ShowFile", g_variant_new("(ssb)", uri.c_str(), handle.c_str(), closeIfShown));
  }
  Answer close() { return call(version2, "Close", nullptr); }

  // The Visible property as the file manager reads it; false when unreadable.
  bool visible() {
    GVariant* reply = g_dbus_connection_call_sync(bus_, gnomeName, gnomePath, "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", version2, "Visible"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
    if (reply == nullptr) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type is checked first because g_variant_get_boolean accepts nothing but a boolean.
    const bool visible = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return visible;
  }

  // Visible as every change notification so far told it, oldest first.
  const std::vector<bool>& visibleChanges() {
    // The caller gets a reference to the live vector, which grows with each later pump.
    pump();
    return visibleChanges_;
  }
  // Waits for the notifications to have told `count` changes in all.
  bool waitForVisibleChanges(std::size_t count, std::chrono::seconds allowed = 30s) {
    // Counts from construction, not from this call, and accepts more than `count`, since one pump
    // may dispatch several changes.
    return waitUntil([&] { return visibleChanges_.size() >= count; }, allowed);
  }
  // The SelectionEvent directions so far, as read `(u)`.
  const std::vector<std::uint32_t>& selections() {
    pump();
    return selections_;
  }
  bool waitForSelections(std::size_t count, std::chrono::seconds allowed = 30s) {
    return waitUntil([&] { return selections_.size() >= count; }, allowed);
  }

  void pump() {
    // FALSE keeps the iteration from blocking, so this returns as soon as nothing is ready.
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

 private:
  template <typename Condition>
  bool waitUntil(Condition condition, std::chrono::seconds allowed) {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    while (true) {
      // Pumping and testing come before the deadline check, so even an `allowed` of zero gets one
      // look.
      pump();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  static void changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                      gpointer self) {
    const char* interface = nullptr;
    GVariant* values = nullptr;
    // "&s" borrows the string from `parameters`, while "@a{sv}" hands over a reference that is
    // released below; the list of invalidated names is skipped.
    g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &values, nullptr);
    gboolean visible = FALSE;
    // Only a change that carries the new value is recorded, not one that merely names Visible as
    // invalidated.
    if (g_strcmp0(interface, version2) == 0 && g_variant_lookup(values, "Visible", "b", &visible)) {
      static_cast<FileManager*>(self)->visibleChanges_.push_back(visible);
    }
    g_variant_unref(values);
  }
  static void selected(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                       gpointer self) {
    // As the file manager reads it.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
    guint32 direction = 0;
    g_variant_get(parameters, "(u)", &direction);
    static_cast<FileManager*>(self)->selections_.push_back(direction);
  }

  // Created with the member, so it exists even when the constructor returns early.
  GMainContext* context_ = g_main_context_new();
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<bool> visibleChanges_;
  std::vector<std::uint32_t> selections_;
};

// A file: URI of `path`.
inline std::string uriOf(const std::filesystem::path& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

}  // namespace previewer_bus
