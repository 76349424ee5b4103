#include <glib/gi18n-lib.h>

#include "host/preview_window.h"

// Find in the page: the find bar, its count of matches, and the next and
// previous match.


void PreviewWindow::find(bool open) {
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  const char* text = gtk_editable_get_text(GTK_EDITABLE(searchEntry_));
  matchIndex_ = 0;
  matchStep_ = 0;
  matches_ = 0;
  if (!open || text == nullptr || text[0] == '\0') {
    webkit_find_controller_search_finish(finder);
    gtk_label_set_text(foundLabel_, "");
    return;
  }
  // A new search that finds nothing leaves the last one's highlights: cleared first.
  webkit_find_controller_search_finish(finder);
  webkit_find_controller_search(
      finder, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
}

void PreviewWindow::findAgain(int step) {
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  if (matches_ == 0) return;
  matchStep_ = step;
  if (step > 0) {
    webkit_find_controller_search_next(finder);
  } else {
    webkit_find_controller_search_previous(finder);
  }
}

void PreviewWindow::found(unsigned count) {
  // WebKit counts the matches when a search starts, and tells not which one is
  // shown (a next or previous search reports one): counted here, wrapping
  // around as the search does.
  if (matchStep_ != 0 && count != 0) count = matches_;
  matches_ = count;
  if (count == 0) {
    matchIndex_ = 0;
  } else if (matchStep_ == 0 || matchIndex_ == 0) {
    matchIndex_ = 1;
  } else {
    matchIndex_ =
        (matchIndex_ - 1 + count + static_cast<unsigned>(matchStep_ > 0 ? 1 : count - 1)) % count + 1;
  }
  matchStep_ = 0;
  const char* text = gtk_editable_get_text(GTK_EDITABLE(searchEntry_));
  if (text == nullptr || text[0] == '\0') {
    gtk_label_set_text(foundLabel_, "");
  } else if (count == 0) {
    gtk_label_set_text(foundLabel_, _("No matches"));
  } else {
    // TRANSLATORS: the match shown of those found, as in "3 of 12".
    char* said = g_strdup_printf(_("%u of %u"), matchIndex_, count);
    gtk_label_set_text(foundLabel_, said);
    g_free(said);
  }
}
void PreviewWindow::searchModeChanged() {
  if (gtk_search_bar_get_search_mode(searchBar_)) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

std::string PreviewWindow::foundText() const { return gtk_label_get_text(foundLabel_); }
