#pragma once

#include <gtk/gtk.h>

#include "host/file_manager/window_handle.h"

// Makes `window` transient for the file manager's window named by `parent`
// (X11: the transient-for hint on our surface; Wayland: the exported
// toplevel), so that the desktop keeps the preview above it and centres it
// there. Realizes `window` first when needed. Does nothing for a handle of
// the other windowing system or none. Main thread only.
void setTransientParent(GtkWindow* window, const WindowHandle& parent);
