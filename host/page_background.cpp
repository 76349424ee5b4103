#include "host/page_background.h"

#include <string>

namespace {

// The view's own CSS background, drawn by GTK under whatever the web process
// has painted: before the first page the web process paints nothing at all,
// and the window's grey would show.
void addStyle(GdkDisplay* display) {
  if (display == nullptr || g_object_get_data(G_OBJECT(display), "zarnok-page-style") != nullptr) return;
  GtkCssProvider* style = gtk_css_provider_new();
  const std::string css = std::string(".zarnok-page-light { background-color: ") + PageBackground::light +
                          "; } .zarnok-page-dark { background-color: " + PageBackground::dark + "; }";
  gtk_css_provider_load_from_data(style, css.c_str(), -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(style),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(display), "zarnok-page-style", style, g_object_unref);
}

void apply(GtkSettings* settings, WebKitWebView* view) {
  gboolean preferDark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
  GdkRGBA colour;
  gdk_rgba_parse(&colour, preferDark ? PageBackground::dark : PageBackground::light);
  webkit_web_view_set_background_color(view, &colour);
  gtk_widget_remove_css_class(GTK_WIDGET(view), preferDark ? "zarnok-page-light" : "zarnok-page-dark");
  gtk_widget_add_css_class(GTK_WIDGET(view), preferDark ? "zarnok-page-dark" : "zarnok-page-light");
}

}  // namespace

void PageBackground::follow(WebKitWebView* view) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  addStyle(gdk_display_get_default());
  apply(settings, view);
  // Disconnected by GLib when the view goes.
  g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme",
                          G_CALLBACK(+[](GtkSettings* settings, GParamSpec*, gpointer view) {
                            apply(settings, WEBKIT_WEB_VIEW(view));
                          }),
                          view, G_CONNECT_DEFAULT);
}
