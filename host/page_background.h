#pragma once

#include <webkit/webkit.h>

// The colour a view paints before its first page and between pages: the page's
// own background in the colour scheme the desktop prefers (preview.css's
// --qv-background), so that a new window in dark mode never flashes white.
// Follows GTK's "gtk-application-prefer-dark-theme", which DesktopColorScheme
// keeps in step with the desktop. Main thread only.
namespace PageBackground {

// The page's background in each scheme, as in preview.css.
inline constexpr const char* light = "#ffffff";
inline constexpr const char* dark = "#1e1f22";

// Paints `view`'s background in the scheme's colour now and whenever the
// preference changes, for as long as the view lives.
void follow(WebKitWebView* view);

}  // namespace PageBackground
