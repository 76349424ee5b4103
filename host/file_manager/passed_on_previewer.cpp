/*
 * Sends ShowFile and Close calls to the installed previewer over a private bus that the first
 * show() starts. Until connected() has a connection, calls queue in waiting_ and then go out in
 * their order; afterwards send() makes them directly. Signals come back through signalled() to the
 * events. A file that cannot be shown ends in fail(), which opens it in its default application.
 * When the connection closes, busGone() clears the way for the next show() to start over.
 */
#include "host/file_manager/passed_on_previewer.h"

#include <utility>

#include "host/file_manager/previewer_interfaces.h"
#include "host/file_manager/private_bus.h"

namespace {

// Long enough for the previewer's first start on a busy machine; the file
// manager never waits for this call, only our bookkeeping does.
constexpr int callTimeout = 25000;  // ms

// A call made for a PassedOnPreviewer: finds it again only while it lives.
struct CallContext {
  PassedOnPreviewer* previewer;
  std::string uri;
};

}  // namespace

PassedOnPreviewer::PassedOnPreviewer(std::filesystem::path folder, ServiceFolders::Environment environment,
                                     Events events)
    : folder_(std::move(folder)), environment_(std::move(environment)), events_(std::move(events)) {}

PassedOnPreviewer::~PassedOnPreviewer() {
  // Pending calls now finish as cancelled, which tells their callback not to touch this object.
  g_cancellable_cancel(calls_);
  g_object_unref(calls_);
  busGone();
}

// The X11 window id is written in hex without 0x: 0x3400007 becomes "x11:3400007". With no parent
// the text is empty.
std::string PassedOnPreviewer::handleText(const WindowHandle& parent) {
  switch (parent.kind) {
    case WindowHandle::Kind::x11: {
      char text[32];
      g_snprintf(text, sizeof text, "x11:%x", parent.x11);
      return text;
    }
    case WindowHandle::Kind::wayland:
      return "wayland:" + parent.wayland;
    case WindowHandle::Kind::none:
      break;
  }
  return {};
}

void PassedOnPreviewer::show(const std::string& uri, const WindowHandle& parent) {
  if (connection_ != nullptr) return send(uri, handleText(parent));
  waiting_.emplace_back(uri, handleText(parent));
  if (bus_) return;
  const auto folders = ServiceFolders::forInstalledPreviewer(environment_, PreviewerInterfaces::gnomeName);
  if (folders.empty()) {
    // No previewer is installed: what waits goes to default applications.
    auto waiting = std::exchange(waiting_, {});
    for (const auto& [file, handle] : waiting) {
      if (!file.empty()) fail(file);
    }
    return;
  }
  bus_ = std::make_unique<PrivateBus>(folder_, folders, [this](GDBusConnection* connection) { connected(connection); });
}

void PassedOnPreviewer::close() {
  if (connection_ != nullptr) return send({}, {});
  // Queued behind the shows before it, so a show followed by a close goes out in that order. With
  // no bus nothing can be open, and none is started.
  if (bus_) waiting_.emplace_back(std::string(), std::string());
}

void PassedOnPreviewer::connected(GDBusConnection* connection) {
  if (connection == nullptr) {
    bus_.reset();
    // Taken out before the loop, because fail() calls out to the owner and a show() from there
    // would change the vector being walked.
    auto waiting = std::exchange(waiting_, {});
    for (const auto& [file, handle] : waiting) {
      if (!file.empty()) fail(file);
    }
    return;
  }
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  // With this flag set, the loss of the private bus would end the whole process.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  closedHandler_ = g_signal_connect(connection_, "closed",
                                    G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                                      // Put off to an idle because busGone() disconnects this
                                      // handler and drops the connection, which should not happen
                                      // inside the connection's own signal. If the object goes
                                      // first, busGone() removes the idle.
                                      auto* previewer = static_cast<PassedOnPreviewer*>(self);
                                      // Everything it showed went with it.
                                      g_idle_add_once(
                                          [](gpointer self) {
                                            auto* previewer = static_cast<PassedOnPreviewer*>(self);
                                            previewer->busGone();
                                            if (previewer->events_.visible) previewer->events_.visible(false);
                                          },
                                          previewer);
                                    }),
                                    this);
  subscriptions_[0] = g_dbus_connection_signal_subscribe(
      connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", PreviewerInterfaces::gnomePath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, signalled, this, nullptr);
  subscriptions_[1] = g_dbus_connection_signal_subscribe(
      connection_, nullptr, PreviewerInterfaces::gnomeInterface2, "SelectionEvent", PreviewerInterfaces::gnomePath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, signalled, this, nullptr);
  // Sent only after both subscriptions are in place, so the signals the first file causes are
  // heard.
  auto waiting = std::exchange(waiting_, {});
  for (const auto& [file, handle] : waiting) send(file, handle);
}

void PassedOnPreviewer::send(const std::string& uri, const std::string& handle) {
  // Owned by the callback, which runs once whether the call succeeds, fails or is cancelled.
  auto* context = new CallContext{this, uri};
  const bool closing = uri.empty();
  g_dbus_connection_call(
      connection_, PreviewerInterfaces::gnomeName, PreviewerInterfaces::gnomePath,
      PreviewerInterfaces::gnomeInterface2, closing ? "Close" : "ShowFile",
      closing ? nullptr : g_variant_new("(ssb)", uri.c_str(), handle.c_str(), FALSE), nullptr,
      // A Close starts nothing; a ShowFile starts the previewer when it is not running.
      closing ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE, callTimeout, calls_,
      [](GObject* connection, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
        if (reply != nullptr) {
          g_variant_unref(reply);
          return;
        }
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        // Cancelled means the previewer is being destroyed or gone, so its pointer must not be
        // used. A Close that failed has no file to open elsewhere.
        if (cancelled || context->uri.empty()) return;
        context->previewer->fail(context->uri);
      },
      context);
}

void PassedOnPreviewer::fail(const std::string& uri) {
  // Shown by whatever the desktop opens it with, as a double click would.
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
  if (events_.failed) events_.failed(uri);
}

void PassedOnPreviewer::busGone() {
  g_idle_remove_by_data(this);
  if (connection_ != nullptr) {
    for (guint& subscription : subscriptions_) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(connection_, std::exchange(subscription, 0));
    }
    // Disconnected before the close below, which would otherwise be taken for a lost bus.
    g_signal_handler_disconnect(connection_, std::exchange(closedHandler_, 0));
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_clear_object(&connection_);
  }
  bus_.reset();
}

// Serves both subscriptions and tells them apart by signal name. The type of the parameters is
// checked before they are unpacked, since g_variant_get() needs a matching format.
void PassedOnPreviewer::signalled(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                  GVariant* parameters, gpointer self) {
  const auto& events = static_cast<PassedOnPreviewer*>(self)->events_;
  if (g_strcmp0(name, "SelectionEvent") == 0) {
    // Sent as `u` though declared `q`: either is read.
    guint32 direction = 0;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) {
      g_variant_get(parameters, "(u)", &direction);
    } else if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(q)"))) {
      guint16 small = 0;
      g_variant_get(parameters, "(q)", &small);
      direction = small;
    } else {
      return;
    }
    if (events.selection) events.selection(direction);
    return;
  }
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  const char* interface = nullptr;
  GVariant* changed = nullptr;
  // The interface name borrows from parameters, changed is a new reference, and the list of
  // invalidated names is skipped.
  g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
  gboolean visible = FALSE;
  // Changes of other interfaces or properties at this path are ignored: only a boolean "Visible"
  // of gnomeInterface2 is passed on.
  const bool found = g_strcmp0(interface, PreviewerInterfaces::gnomeInterface2) == 0 &&
                     g_variant_lookup(changed, "Visible", "b", &visible);
  g_variant_unref(changed);
  if (found && events.visible) events.visible(visible);
}
