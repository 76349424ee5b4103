#pragma once

#include <gtk/gtk.h>

// The preview window's widgets, as its GtkBuilder template
// (host/ui/preview-window.ui) makes them: a GtkApplicationWindow whose members
// are the template's named children. PreviewWindow owns the behaviour.
G_BEGIN_DECLS

#define ZARNOK_TYPE_PREVIEW_WINDOW (zarnok_preview_window_get_type())
G_DECLARE_FINAL_TYPE(ZarnokPreviewWindow, zarnok_preview_window, ZARNOK, PREVIEW_WINDOW, GtkApplicationWindow)

struct _ZarnokPreviewWindow {
  GtkApplicationWindow parent_instance;
  GtkMenuButton* menu_button;
  GtkSearchBar* search_bar;
  GtkSearchEntry* search_entry;
  GtkLabel* found_label;
  GtkOverlay* overlay;
  GtkLabel* status_label;
  GtkRevealer* message_revealer;
  GtkLabel* message_label;
};

G_END_DECLS

namespace PreviewResources {
// Registers the application's compiled resources (the window's template, the
// shortcuts window); before the application starts, which looks for the latter.
void add();
}  // namespace PreviewResources
