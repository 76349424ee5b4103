#include "host/preview_window.h"

// The status line (where the link under the pointer leads) and the short
// messages that fade, both over the page's bottom edge.

namespace {

constexpr guint messageShownFor = 4000;  // ms before a message fades

}  // namespace

// The status line's own look, added once to each display the windows are on.
void PreviewWindow::addWindowStyle(GdkDisplay* display) {
  if (g_object_get_data(G_OBJECT(display), "zarnok-style") != nullptr) return;
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, ".zarnok-status { padding: 2px 8px; border-top-right-radius: 6px; }",
                                  -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(style),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(display), "zarnok-style", style, g_object_unref);
}


void PreviewWindow::showStatus(const std::string& text) {
  gtk_label_set_text(statusLabel_, text.c_str());
  gtk_widget_set_visible(GTK_WIDGET(statusLabel_), !text.empty());
}

void PreviewWindow::showMessage(const std::string& text) {
  gtk_label_set_text(messageLabel_, text.c_str());
  gtk_revealer_set_reveal_child(messageRevealer_, TRUE);
  if (messageTimeout_ != 0) g_source_remove(messageTimeout_);
  messageTimeout_ = g_timeout_add_once(
      messageShownFor,
      [](gpointer self) {
        auto* window = static_cast<PreviewWindow*>(self);
        window->messageTimeout_ = 0;
        gtk_revealer_set_reveal_child(window->messageRevealer_, FALSE);
      },
      this);
}
std::string PreviewWindow::statusText() const {
  return gtk_widget_get_visible(GTK_WIDGET(statusLabel_)) ? gtk_label_get_text(statusLabel_) : "";
}
std::string PreviewWindow::messageText() const {
  return gtk_revealer_get_reveal_child(messageRevealer_) ? gtk_label_get_text(messageLabel_) : "";
}
