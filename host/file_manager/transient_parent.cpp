/*
 * Ties a window to another process's window by the means the display offers, choosing by both the
 * handle's kind and the windowing system in use, since a mismatch leaves nothing to act on.
 */
#include "host/file_manager/transient_parent.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>

void setTransientParent(GtkWindow* window, const WindowHandle& parent) {
  if (parent.kind == WindowHandle::Kind::none) return;
  // The surface exists only once the window is realized.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr) return;
  GdkDisplay* display = gdk_surface_get_display(surface);
  if (parent.kind == WindowHandle::Kind::x11 && GDK_IS_X11_DISPLAY(display)) {
    // The parent belongs to another client and may be gone already: an X error
    // here must not end the process.
    gdk_x11_display_error_trap_push(display);
    XSetTransientForHint(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                         static_cast<Window>(parent.x11));
    // Does not wait for the server: errors from the requests in between are dropped even when they
    // arrive later.
    gdk_x11_display_error_trap_pop_ignored(display);
    return;
  }
  if (parent.kind == WindowHandle::Kind::wayland && GDK_IS_WAYLAND_TOPLEVEL(surface)) {
    gdk_wayland_toplevel_set_transient_for_exported(GDK_TOPLEVEL(surface), parent.wayland.c_str());
  }
}
