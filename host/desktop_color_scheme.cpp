/*
 * Keeps GTK's dark flag in step with two sources, both of which end in apply(). GSettings is read
 * at once in the constructor, while the portal is reached through a chain of asynchronous calls:
 * the proxy, then its signal and a Read, whose values pass through portalAnswered() into
 * portalScheme_. The callbacks carry a bare pointer to the object, so the destructor has to cancel
 * and disconnect before the members go.
 */
#include "host/desktop_color_scheme.h"

#include <gtk/gtk.h>

#include <cstring>

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* portalNamespace = "org.freedesktop.appearance";
constexpr const char* portalKey = "color-scheme";
constexpr int portalDark = 1;

// The portal wraps the value in one or two variants depending on the method.
GVariant* unwrap(GVariant* value) {
  // The extra reference lets each round release what it leaves and gives the caller one to
  // release, even when nothing is wrapped. A uint32 inside two variants takes two rounds.
  g_variant_ref(value);
  while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source != nullptr ? g_settings_schema_source_lookup(source, interfaceSchema, TRUE) : nullptr;
  // Both checks come before g_settings_new(), which ends the process for a schema that is not
  // installed, as reading a missing key would.
  if (schema != nullptr) {
    if (g_settings_schema_has_key(schema, portalKey)) {
      settings_ = g_settings_new(interfaceSchema);
      g_signal_connect_swapped(settings_, "changed::color-scheme",
                               G_CALLBACK(+[](DesktopColorScheme* self) { self->apply(); }), this);
    }
    g_settings_schema_unref(schema);
  }
  // Reads the key once the handler is connected, which GSettings needs before it emits "changed"
  // for it, and sets the flag without waiting for the portal.
  apply();

  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
      "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      cancellable_,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
        // Also the path after cancellation, when data may point to a destroyed object, so it must
        // not be used before this check.
        if (proxy == nullptr) {
          g_error_free(error);  // no bus (or going away): GSettings alone decides
          return;
        }
        auto* self = static_cast<DesktopColorScheme*>(data);
        self->portal_ = proxy;
        g_signal_connect(
            proxy, "g-signal",
            G_CALLBACK(+[](GDBusProxy*, char*, char* signal, GVariant* parameters, gpointer self) {
              if (std::strcmp(signal, "SettingChanged") != 0) return;
              const char* group = nullptr;
              const char* key = nullptr;
              GVariant* value = nullptr;
              g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
              if (std::strcmp(group, portalNamespace) == 0 && std::strcmp(key, portalKey) == 0) {
                static_cast<DesktopColorScheme*>(self)->portalAnswered(value);
              }
              g_variant_unref(value);
            }),
            self);
        // Asked only once the signal is connected, so a change after the answer cannot be missed.
        g_dbus_proxy_call(
            proxy, "Read", g_variant_new("(ss)", portalNamespace, portalKey), G_DBUS_CALL_FLAGS_NONE, -1,
            self->cancellable_,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              GError* error = nullptr;
              GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
              if (reply == nullptr) {
                g_error_free(error);  // no portal on this bus
                return;
              }
              GVariant* value = g_variant_get_child_value(reply, 0);
              static_cast<DesktopColorScheme*>(data)->portalAnswered(value);
              g_variant_unref(value);
              g_variant_unref(reply);
            },
            self);
      },
      this);
}

DesktopColorScheme::~DesktopColorScheme() {
  // Comes first: a pending call then finishes with an error and returns before it uses the object.
  g_cancellable_cancel(cancellable_);
  g_clear_object(&cancellable_);
  if (portal_ != nullptr) g_signal_handlers_disconnect_by_data(portal_, this);
  g_clear_object(&portal_);
  if (settings_ != nullptr) g_signal_handlers_disconnect_by_data(settings_, this);
  g_clear_object(&settings_);
}

void DesktopColorScheme::portalAnswered(GVariant* value) {
  GVariant* scheme = unwrap(value);
  if (g_variant_is_of_type(scheme, G_VARIANT_TYPE_UINT32))
    portalScheme_ = static_cast<int>(g_variant_get_uint32(scheme));
  g_variant_unref(scheme);
  apply();
}

void DesktopColorScheme::apply() {
  bool dark = false;
  // Portal values 0 and 2 both give light, even when GSettings says prefer-dark. While
  // portalScheme_ is still -1, GSettings decides.
  if (portalScheme_ >= 0) {
    dark = portalScheme_ == portalDark;
  } else if (settings_ != nullptr) {
    char* scheme = g_settings_get_string(settings_, portalKey);
    dark = std::strcmp(scheme, "prefer-dark") == 0;
    g_free(scheme);
  }
  GtkSettings* gtk = gtk_settings_get_default();
  if (gtk != nullptr)
    g_object_set(gtk, "gtk-application-prefer-dark-theme", static_cast<gboolean>(dark), nullptr);
}
