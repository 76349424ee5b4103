/*
 * Puts the three previewer interfaces on the bus and turns their calls into one form for calls_. A
 * call passes the filter on GDBus's worker thread, is checked against the introspection data, and
 * reaches methodCall on the main thread, where URI and parent are parsed and the answer is sent
 * before the work starts. Signals go the other way, from the GNOME object. Objects are registered
 * before the names are requested, and withdraw() gives up names before objects, because a caller
 * that sees a name may call its object at once.
 */
#include "host/file_manager/previewer_interfaces.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace {

// Version 2's ShowFile is declared (ssb); newer file managers add an activation
// token, (ssbs). GDBus refuses a call whose arguments differ from the declared
// ones, so the filter gives the longer form a name of its own before dispatch.
constexpr const char* showFileWithToken = "ShowFileWithToken";

// GDBus checks members and argument types against this text before methodCall runs, so
// g_variant_get there can rely on the types. ShowFileWithToken must be listed too, or the call
// renamed by the filter would be refused as unknown.
constexpr const char* introspection = R"(<node>
  <interface name="org.gnome.NautilusPreviewer2">
    <method name="ShowFile">
      <arg type="s" name="FileUri" direction="in"/>
      <arg type="s" name="ParentHandle" direction="in"/>
      <arg type="b" name="CloseIfShown" direction="in"/>
    </method>
    <method name="ShowFileWithToken">
      <arg type="s" name="FileUri" direction="in"/>
      <arg type="s" name="ParentHandle" direction="in"/>
      <arg type="b" name="CloseIfShown" direction="in"/>
      <arg type="s" name="ActivationToken" direction="in"/>
    </method>
    <method name="Close"/>
    <property name="Visible" type="b" access="read"/>
    <signal name="SelectionEvent">
      <arg type="u" name="direction"/>
    </signal>
  </interface>
  <interface name="org.gnome.NautilusPreviewer">
    <method name="ShowFile">
      <arg type="s" name="FileUri" direction="in"/>
      <arg type="i" name="ParentXid" direction="in"/>
      <arg type="b" name="CloseIfShown" direction="in"/>
    </method>
    <method name="Close"/>
  </interface>
  <interface name="org.nemo.Preview">
    <method name="ShowFile">
      <arg type="s" name="FileUri" direction="in"/>
      <arg type="i" name="ParentXid" direction="in"/>
      <arg type="b" name="CloseIfShown" direction="in"/>
    </method>
    <method name="Close"/>
  </interface>
</node>)";

bool same(const char* a, std::string_view b) { return a != nullptr && b == a; }

// Consumes the invocation, so the caller must return without answering it again.
void refuse(GDBusMethodInvocation* invocation, const char* what) {
  g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, what);
}

}  // namespace

PreviewerInterfaces::PreviewerInterfaces(GDBusConnection* bus, Calls& calls)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), calls_(calls) {
  node_ = g_dbus_node_info_new_for_xml(introspection, nullptr);
  // The filter may still be running on the worker thread when it is removed, so it is given no
  // pointer to this object.
  filter_ = g_dbus_connection_add_filter(bus_, filter, nullptr, nullptr);
  static const GDBusInterfaceVTable vtable = {methodCall, getProperty, nullptr, {}};
  const struct {
    const char* path;
    const char* interface;
  } objects[] = {{gnomePath, gnomeInterface2}, {gnomePath, gnomeInterface1}, {nemoPath, nemoInterface}};
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    // The result is 0 when registration fails, and withdraw() skips such entries.
    objects_[i] = g_dbus_connection_register_object(
        bus_, objects[i].path, g_dbus_node_info_lookup_interface(node_, objects[i].interface), &vtable, this,
        nullptr, nullptr);
  }
  // Queued: an installed previewer that runs now keeps the name until it
  // leaves (it does after a few idle seconds), and then it is ours.
  names_[0] = g_bus_own_name_on_connection(bus_, gnomeName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                           nullptr, nullptr);
  names_[1] = g_bus_own_name_on_connection(bus_, nemoName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                           nullptr, nullptr);
}

PreviewerInterfaces::~PreviewerInterfaces() {
  // Comes first, while bus_ is still held and because the registered objects carry `this` as user
  // data.
  withdraw();
  g_dbus_connection_remove_filter(bus_, filter_);
  g_dbus_node_info_unref(node_);
  g_object_unref(bus_);
}

void PreviewerInterfaces::withdraw() {
  for (guint& name : names_) {
    // Each id is zeroed as it is used, so a second call, such as the destructor's after an
    // explicit one, does nothing.
    if (name != 0) g_bus_unown_name(std::exchange(name, 0));
  }
  for (guint& object : objects_) {
    if (object != 0) g_dbus_connection_unregister_object(bus_, std::exchange(object, 0));
  }
}

void PreviewerInterfaces::visibleChanged(bool visible) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "Visible", g_variant_new_boolean(visible));
  // The builder is consumed here, and the null stands for an empty list of invalidated properties.
  // Visible exists on the version 2 interface alone, so that is the one named.
  g_dbus_connection_emit_signal(bus_, nullptr, gnomePath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", gnomeInterface2, &changed, nullptr), nullptr);
}

void PreviewerInterfaces::selectionEvent(std::uint32_t direction) {
  // Declared `q` by the installed previewer, but sent and read as `u`.
  g_dbus_connection_emit_signal(bus_, nullptr, gnomePath, gnomeInterface2, "SelectionEvent",
                                g_variant_new("(u)", direction), nullptr);
}

// Runs on GDBus's worker thread: touches nothing but the message.
GDBusMessage* PreviewerInterfaces::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  // All four must match: the signature tells the longer ShowFile from the declared (ssb), which
  // goes through untouched.
  if (!same(g_dbus_message_get_path(message), gnomePath) ||
      !same(g_dbus_message_get_interface(message), gnomeInterface2) ||
      !same(g_dbus_message_get_member(message), "ShowFile") ||
      !same(g_dbus_message_get_signature(message), "ssbs")) {
    return message;
  }
  // A message handed to a filter may be locked against changes, so a copy is renamed; it keeps the
  // serial and sender, by which the reply finds its caller. The filter owns the message it got,
  // hence the unref, and returning null drops the call.
  GDBusMessage* renamed = g_dbus_message_copy(message, nullptr);
  g_object_unref(message);
  if (renamed == nullptr) return nullptr;
  g_dbus_message_set_member(renamed, showFileWithToken);
  return renamed;
}

void PreviewerInterfaces::methodCall(GDBusConnection*, const char*, const char*, const char* interface,
                                     const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                     gpointer self) {
  auto& calls = static_cast<PreviewerInterfaces*>(self)->calls_;
  if (same(method, "Close")) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    calls.close();
    return;
  }
  const char* uri = nullptr;
  // g_variant_get writes a gboolean, which is wider than a C++ bool.
  gboolean closeIfShown = FALSE;
  const char* token = "";
  std::optional<WindowHandle> parent;
  const bool version2 = same(interface, gnomeInterface2);
  if (version2 && same(method, showFileWithToken)) {
    const char* handle = nullptr;
    // The & in the format borrows the strings from `parameters`, so they are neither copied nor
    // freed.
    g_variant_get(parameters, "(&s&sb&s)", &uri, &handle, &closeIfShown, &token);
    parent = WindowHandle::parse(handle);
  } else if (version2) {
    const char* handle = nullptr;
    g_variant_get(parameters, "(&s&sb)", &uri, &handle, &closeIfShown);
    parent = WindowHandle::parse(handle);
  } else {
    // Version 1 and Nemo share this signature, with a window number in place of a handle string.
    gint32 xid = 0;
    g_variant_get(parameters, "(&sib)", &uri, &xid, &closeIfShown);
    parent = WindowHandle::fromXid(xid);
  }
  const auto file = PreviewedFile::parse(uri);
  if (!file) return refuse(invocation, "The file's URI is malformed.");
  if (!parent) return refuse(invocation, "The parent window's handle is malformed.");
  // The file manager waits for this answer: it goes before any work.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // version2 is passed as `steers`, since the other two interfaces declare no SelectionEvent.
  calls.showFile(*file, *parent, closeIfShown, version2, token);
}

GVariant* PreviewerInterfaces::getProperty(GDBusConnection*, const char*, const char*, const char*,
                                           const char* property, GError** error, gpointer self) {
  if (same(property, "Visible")) return g_variant_new_boolean(static_cast<PreviewerInterfaces*>(self)->calls_.visible());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}
