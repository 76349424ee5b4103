/*
 * Defines the GObject type of the window: the class setup ties the template and its named children
 * to the struct's members, and each instance builds its widgets from that. PreviewResources::add()
 * has to run before the type is first used, because the class setup reads the template from the
 * registered resource.
 */
#include "host/preview_window_widget.h"

extern "C" {
// Made by glib-compile-resources from host/ui/zarnok.gresource.xml.
void zarnok_ui_register_resource(void);
}

G_DEFINE_FINAL_TYPE(ZarnokPreviewWindow, zarnok_preview_window, GTK_TYPE_APPLICATION_WINDOW)

static void zarnok_preview_window_class_init(ZarnokPreviewWindowClass* type) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(type);
  gtk_widget_class_set_template_from_resource(widget, "/app/zarnok/Preview/preview-window.ui");
  // Each name must be both a struct member and an id in the template.
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, menu_button);
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, search_bar);
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, search_entry);
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, found_label);
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, overlay);
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, status_label);
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, message_revealer);
  gtk_widget_class_bind_template_child(widget, ZarnokPreviewWindow, message_label);
}

static void zarnok_preview_window_init(ZarnokPreviewWindow* self) {
  // Fills the bound members, so it precedes any use of them.
  gtk_widget_init_template(GTK_WIDGET(self));
  // The entry is inside a box of the bar, not its child: connected here.
  gtk_search_bar_connect_entry(self->search_bar, GTK_EDITABLE(self->search_entry));
}

namespace PreviewResources {
void add() { zarnok_ui_register_resource(); }
}  // namespace PreviewResources
