#pragma once

#include <gio/gio.h>

// Follows the desktop's light or dark preference and sets GTK's
// "gtk-application-prefer-dark-theme" to match, which is what WebKitGTK reads for
// the pages' prefers-color-scheme. The preference comes from the desktop portal's
// org.freedesktop.appearance color-scheme when a portal answers, else from GNOME's
// org.gnome.desktop.interface color-scheme when that schema is installed; both
// are followed when they change. Main thread only; needs GTK initialised.
class DesktopColorScheme {
 public:
  DesktopColorScheme();
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

 private:
  void apply();
  void portalAnswered(GVariant* value);

  GSettings* settings_ = nullptr;  // GNOME's interface settings, or null
  GDBusProxy* portal_ = nullptr;   // the portal's Settings interface, or null
  GCancellable* cancellable_ = g_cancellable_new();
  int portalScheme_ = -1;  // 0 no preference, 1 dark, 2 light; -1 unknown
};
