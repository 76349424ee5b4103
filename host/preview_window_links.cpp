/*
 * WebKit's policy questions enter at decide(), which lets a navigation through when
 * decideNavigation() allows it and otherwise turns it into an act of the window: another note, a
 * message, or a launch on the desktop. A followed link and a step to a neighbour both end in
 * show(). Missing links are found in a chain of callbacks, from a page script to a file search to
 * marks in the page, and results that arrive after generation_ has moved on are dropped. The set
 * this fills, missingLinks_, decides how pointedAt() words the status line.
 */
#include <glib/gi18n-lib.h>

#include <nlohmann/json.hpp>
#include <set>

#include "host/display_name.h"
#include "host/missing_links.h"
#include "host/neighbour_prefetch.h"
#include "host/note_links.h"
#include "host/note_navigation.h"
#include "host/preview_window.h"
#include "host/serve_client.h"

// Links and navigation: where a link leads and what following it does, the
// links to notes that are not there, and Left and Right through the folder.

namespace {

// A translated sentence with one "%s" filled in.
std::string sayWith(const char* sentence, const std::string& value) {
  // The sentence is itself the printf format, so a translation must keep exactly one "%s" and no
  // other conversion.
  char* text = g_strdup_printf(sentence, value.c_str());
  std::string said = text;
  g_free(text);
  return said;
}

}  // namespace


// Returning false leaves the decision to WebKit's default; true means that it was answered here,
// by use or by ignore.
bool PreviewWindow::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // A response decision is not a navigation policy decision, so the cast below would not hold for
  // it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uriText = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = uriText != nullptr ? uriText : "";
  const auto verdict = decideNavigation(
      {uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
       loadPending_ ? std::string_view(documentUri_) : std::string_view()},
      file_);
  // The mark is spent by the load it stood for: from here on documentUri_ is no longer passed as
  // the expected address.
  if (verdict.ownLoad) loadPending_ = false;
  if (verdict.allow) {
    webkit_policy_decision_use(decision);
    return true;
  }
  const auto& link = verdict.action;
  switch (link.kind) {
    case NoteLinks::Action::Kind::stay:
      break;
    case NoteLinks::Action::Kind::external:
      host_.report(nlohmann::json{{"event", "external"}, {"window", number_}, {"uri", link.uri}});
      openExternal(link.uri);
      break;
    case NoteLinks::Action::Kind::missing:
      host_.report(nlohmann::json{{"event", "missing"}, {"window", number_}, {"note", link.note.string()}});
      showMessage(sayWith(_("There is no note “%s” in this folder."), displayName(link.note)));
      break;
    case NoteLinks::Action::Kind::openNote: {
      const std::string fragment = link.fragment;
      show(link.note);
      fragmentToShow_ = fragment;
      break;
    }
    case NoteLinks::Action::Kind::refuse:
      host_.report(nlohmann::json{{"event", "refused"}, {"window", number_}, {"uri", uri}});
      break;
  }
  // Every kind of action ends here, openNote too: the view does not follow the link itself, since
  // show() has already taken over.
  webkit_policy_decision_ignore(decision);
  return true;
}
void PreviewWindow::step(int step) {
  // steer_, when set, is asked first, and the folder is consulted only if it returns false.
  if (steer_ && steer_(step)) return;
  // The folder as listed off the main thread: a large one never holds a key.
  ahead_->whenListed([this, step] {
    if (auto next = ahead_->neighbour(note_, step)) {
      // Holds the direction just for the length of the show() call, and is 0 again before anything
      // else runs.
      step_ = step;
      show(*next);
      step_ = 0;
    }
  });
}

void PreviewWindow::pointedAt(WebKitHitTestResult* hit) {
  const char* uri =
      webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  if (uri == nullptr) {
    showStatus({});
  } else if (missingLinks_.contains(uri)) {
    showStatus(MissingLinks::statusText(linkText(uri)));
  } else {
    showStatus(linkText(uri));
  }
}


void PreviewWindow::markMissingLinks() {
  evaluate(MissingLinks::collectScript(), [this, generation = generation_](std::string links) {
    if (generation != generation_) return;
    // With exceptions turned off, malformed text gives a discarded value, which is no array and so
    // ends the check quietly.
    const auto json = nlohmann::json::parse(links, nullptr, false);
    if (!json.is_array()) return;
    std::vector<std::string> uris;
    for (const auto& link : json) {
      if (link.is_string()) uris.push_back(link.get<std::string>());
    }
    MissingLinks::find(std::move(uris), file_, scripts_,
                       [this, generation](std::vector<std::string> missing) {
                         // Compared a second time, as the page may have changed during the file
                         // search too.
                         if (generation != generation_ || missing.empty()) return;
                         missingLinks_ = std::set<std::string>(missing.begin(), missing.end());
                         scroll(MissingLinks::markScript(missing).c_str());
                       });
  });
}

std::string PreviewWindow::linkText(const std::string& uri) const {
  const std::string text = NoteLinks::linkText(uri, file_);
  // An unchanged result is the address itself and needs no file name conversion.
  if (text == uri) return text;
  // A path: shown as GLib shows file names, readable when not UTF-8.
  char* shown = g_filename_display_name(text.c_str());
  std::string result = shown;
  g_free(shown);
  return result;
}

void PreviewWindow::openExternal(const std::string& uri) {
  // Through the desktop, with the window as parent, so that the application is
  // raised (on Wayland too); a failure is said, not swallowed.
  struct Launch {
    // May dangle by the time the launch ends, so it is used only after `alive` has been asked.
    PreviewWindow* window;
    // A reference of its own to scripts_, which keeps the cancellable readable even if the window
    // is gone.
    GCancellable* alive;
    std::string uri;
  };
  gtk_show_uri_full(
      window_, uri.c_str(), GDK_CURRENT_TIME, scripts_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the Launch back from the C callback, so that each return below frees it.
        std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
        GError* error = nullptr;
        const bool shown = gtk_show_uri_full_finish(GTK_WINDOW(source), result, &error);
        // Read before the reference is given up. A failed launch with the cancellable cancelled
        // says nothing, because there may be no window left to say it in.
        const bool gone = g_cancellable_is_cancelled(launch->alive);
        g_clear_error(&error);
        g_object_unref(launch->alive);
        if (shown || gone) return;
        launch->window->showMessage(sayWith(_("No application could open “%s”."), launch->uri));
      },
      new Launch{this, G_CANCELLABLE(g_object_ref(scripts_)), uri});
}
