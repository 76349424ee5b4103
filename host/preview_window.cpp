#include "host/preview_window.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/preview_files.h"
#include "core/preview_fonts.h"
#include "host/fonts/fonts_dialog.h"
#include "host/formatted_text.h"
#include "host/gone_note.h"
#include "host/host_notice.h"
#include "host/json_text.h"
#include "host/live_watch.h"
#include "host/missing_links.h"
#include "host/neighbour_prefetch.h"
#include "host/note_folder.h"
#include "host/note_links.h"
#include "host/note_navigation.h"
#include "host/preview_engine.h"
#include "host/print_target.h"
#include "host/serve_client.h"

namespace {

constexpr guint rerenderDelay = 60;     // ms after the last change on disk, so a save is whole
constexpr guint monitorRateLimit = 50;  // ms between two change events of one file
constexpr double zoomStep = 1.1;
constexpr double smallestZoom = 0.3, largestZoom = 5.0;
constexpr double lineScroll = 48;        // CSS pixels for Up and Down
constexpr guint messageShownFor = 4000;  // ms before a message fades

enum OutcomeKind { outcomeReply, outcomeFailed, outcomeStopped, outcomeNotStarted };

std::string displayName(const std::filesystem::path& note) {
  char* name = g_filename_display_basename(note.c_str());
  std::string text = name;
  g_free(name);
  return text;
}

std::string readAndRemove(const std::filesystem::path& file) {
  gchar* contents = nullptr;
  gsize length = 0;
  std::string data;
  if (g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    data.assign(contents, length);
    g_free(contents);
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return data;
}

// Of WebKit's own menu, only what reads the page: no reload, no navigation, no
// opening links or images in windows the host does not have. WebKit offers Copy
// only while text is selected. Its Copy Link would copy the page's internal
// address; the window adds its own.
void keepPreviewItems(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        break;
      default:
        webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
}

// The status line's own look, added once to each display the windows are on.
void addWindowStyle(GdkDisplay* display) {
  if (g_object_get_data(G_OBJECT(display), "zarnok-style") != nullptr) return;
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, ".zarnok-status { padding: 2px 8px; border-top-right-radius: 6px; }",
                                  -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(style),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(display), "zarnok-style", style, g_object_unref);
}

// A menu item that runs `command` in `window`.
WebKitContextMenuItem* commandItem(PreviewWindow* window, PreviewCommand command, const char* label) {
  GSimpleAction* action = g_simple_action_new("command", nullptr);
  g_object_set_data(G_OBJECT(action), "zarnok-command", GINT_TO_POINTER(static_cast<int>(command)));
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer window) {
                     const int command =
                         GPOINTER_TO_INT(g_object_get_data(G_OBJECT(action), "zarnok-command"));
                     static_cast<PreviewWindow*>(window)->run(static_cast<PreviewCommand>(command));
                   }),
                   window);
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label, nullptr);
  g_object_unref(action);
  return item;
}

std::shared_ptr<const MhtmlReply> noticeReply(std::string_view heading, std::string_view text) {
  auto reply = std::make_shared<MhtmlReply>();
  reply->page = {"text/html; charset=utf-8", HostNotice::page(heading, text)};
  return reply;
}

}  // namespace

PreviewWindow::PreviewWindow(PreviewHost& host, std::filesystem::path note)
    : host_(host), number_(host.nextWindowNumber()), note_(std::move(note)) {}

PreviewWindow* PreviewWindow::open(PreviewHost& host, const std::filesystem::path& note) {
  auto* window = new PreviewWindow(host, note);
  window->build();
  window->show(note);
  return window;
}

void PreviewWindow::build() {
  window_ = GTK_WINDOW(gtk_application_window_new(host_.application()));
  g_object_set_data(G_OBJECT(window_), "zarnok-window", this);
  gtk_window_set_default_size(window_, MhtmlReply::defaultWidth, MhtmlReply::defaultHeight);
  gtk_window_set_icon_name(window_, "app.zarnok.Preview");

  // Every reply is made with the published fonts: a new publication makes the
  // replies kept ahead stale.
  std::vector<std::filesystem::path> shared;
  if (const auto container = PreviewFonts::container())
    shared.push_back(*container / "QuickLookFonts" / "current.json");
  ahead_ = std::make_unique<NeighbourPrefetch>(
      host_.serveClient(),
      [this](const std::filesystem::path& output,
             std::function<void(std::shared_ptr<const MhtmlReply>)> done) {
        readReply(output, std::move(done));
      },
      [this](nlohmann::json event) {
        event["window"] = number_;
        host_.report(event);
      },
      std::move(shared));

  // Held until the object goes: the window's disposal drops its children first.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(host_.engine().newView()));
  gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
  gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);

  searchEntry_ = GTK_SEARCH_ENTRY(gtk_search_entry_new());
  searchBar_ = GTK_SEARCH_BAR(gtk_search_bar_new());
  gtk_search_bar_connect_entry(searchBar_, GTK_EDITABLE(searchEntry_));
  gtk_search_bar_set_show_close_button(searchBar_, TRUE);

  // "3 of 12" beside the search text.
  foundLabel_ = GTK_LABEL(gtk_label_new(""));
  gtk_widget_add_css_class(GTK_WIDGET(foundLabel_), "dim-label");
  gtk_widget_set_margin_start(GTK_WIDGET(foundLabel_), 8);
  GtkWidget* findBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_append(GTK_BOX(findBox), GTK_WIDGET(searchEntry_));
  gtk_box_append(GTK_BOX(findBox), GTK_WIDGET(foundLabel_));
  gtk_search_bar_set_child(searchBar_, findBox);

  // Over the page's bottom edge, as browsers have them: where the link under the
  // pointer leads (left), and a short message that fades (centre).
  statusLabel_ = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_ellipsize(statusLabel_, PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_add_css_class(GTK_WIDGET(statusLabel_), "osd");
  gtk_widget_add_css_class(GTK_WIDGET(statusLabel_), "zarnok-status");
  addWindowStyle(gtk_widget_get_display(GTK_WIDGET(window_)));
  gtk_widget_set_halign(GTK_WIDGET(statusLabel_), GTK_ALIGN_START);
  gtk_widget_set_valign(GTK_WIDGET(statusLabel_), GTK_ALIGN_END);
  gtk_widget_set_can_target(GTK_WIDGET(statusLabel_), FALSE);
  gtk_widget_set_visible(GTK_WIDGET(statusLabel_), FALSE);
  messageLabel_ = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_wrap(messageLabel_, TRUE);
  gtk_widget_add_css_class(GTK_WIDGET(messageLabel_), "osd");
  gtk_widget_add_css_class(GTK_WIDGET(messageLabel_), "app-notification");
  messageRevealer_ = GTK_REVEALER(gtk_revealer_new());
  gtk_revealer_set_transition_type(messageRevealer_, GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_revealer_set_transition_duration(messageRevealer_, 400);
  gtk_revealer_set_child(messageRevealer_, GTK_WIDGET(messageLabel_));
  gtk_widget_set_halign(GTK_WIDGET(messageRevealer_), GTK_ALIGN_CENTER);
  gtk_widget_set_valign(GTK_WIDGET(messageRevealer_), GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(GTK_WIDGET(messageRevealer_), 24);
  gtk_widget_set_can_target(GTK_WIDGET(messageRevealer_), FALSE);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view_));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(statusLabel_));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(messageRevealer_));

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(searchBar_));
  gtk_box_append(GTK_BOX(box), overlay);
  gtk_window_set_child(window_, box);

  // Keys are looked at before the page sees them, except while the find bar has
  // the focus: there they edit the search text.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType state,
                     gpointer self) {
        return static_cast<gboolean>(static_cast<PreviewWindow*>(self)->keyPressed(keyval, state, keycode));
      }),
      this);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);

  g_signal_connect(searchEntry_, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                     static_cast<PreviewWindow*>(self)->find(true);
                   }),
                   this);
  g_signal_connect(searchEntry_, "activate", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                     static_cast<PreviewWindow*>(self)->findAgain(1);
                   }),
                   this);
  g_signal_connect(searchEntry_, "next-match", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                     static_cast<PreviewWindow*>(self)->findAgain(1);
                   }),
                   this);
  g_signal_connect(searchEntry_, "previous-match", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                     static_cast<PreviewWindow*>(self)->findAgain(-1);
                   }),
                   this);
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  g_signal_connect(finder, "found-text", G_CALLBACK(+[](WebKitFindController*, guint count, gpointer self) {
                     static_cast<PreviewWindow*>(self)->found(count);
                   }),
                   this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer self) {
                     static_cast<PreviewWindow*>(self)->found(0);
                   }),
                   this);
  g_signal_connect(view_, "mouse-target-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
                     auto* window = static_cast<PreviewWindow*>(self);
                     const char* uri = webkit_hit_test_result_context_is_link(hit)
                                           ? webkit_hit_test_result_get_link_uri(hit)
                                           : nullptr;
                     if (uri == nullptr) {
                       window->showStatus({});
                     } else if (window->missingLinks_.contains(uri)) {
                       window->showStatus(MissingLinks::statusText(window->linkText(uri)));
                     } else {
                       window->showStatus(window->linkText(uri));
                     }
                   }),
                   this);
  g_signal_connect(
      searchBar_, "notify::search-mode-enabled", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* window = static_cast<PreviewWindow*>(self);
        if (!gtk_search_bar_get_search_mode(window->searchBar_)) {
          webkit_find_controller_search_finish(webkit_web_view_get_find_controller(window->view_));
          gtk_widget_grab_focus(GTK_WIDGET(window->view_));
        }
      }),
      this);

  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
                     return static_cast<gboolean>(static_cast<PreviewWindow*>(self)->decide(decision, type));
                   }),
                   this);
  // Nothing opens a second view: links that ask for one were decided above.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) {
                     return static_cast<GtkWidget*>(nullptr);
                   }),
                   nullptr);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<PreviewWindow*>(self)->loadFinished();
                   }),
                   this);
  // The page's menu offers what a preview can do with it, and the fonts.
  g_signal_connect(
      view_, "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer self) {
        static_cast<PreviewWindow*>(self)->fillMenu(menu, hit);
        return FALSE;
      }),
      this);
  // A refused load must not put WebKit's error page in place of the note.
  g_signal_connect(
      view_, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) { return TRUE; }), nullptr);
  g_signal_connect(window_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { delete static_cast<PreviewWindow*>(self); }),
                   this);
}

PreviewWindow::~PreviewWindow() {
  // The dialog would go with its parent later, and its handler must not reach
  // this object then: it goes now, told nothing.
  if (fontsDialog_ != nullptr) {
    GtkWindow* dialog = fontsDialog_->window();
    g_signal_handlers_disconnect_by_data(dialog, this);
    fontsDialog_ = nullptr;
    gtk_window_destroy(dialog);
  }
  g_cancellable_cancel(scripts_);
  g_clear_object(&scripts_);
  if (!requestId_.empty()) host_.serveClient().cancel(requestId_);
  ahead_.reset();  // cancels what runs ahead
  if (rerender_ != 0) g_source_remove(rerender_);
  if (messageTimeout_ != 0) g_source_remove(messageTimeout_);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
  for (GFileMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  if (paintHandler_ != 0) {
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view_))) {
      g_signal_handler_disconnect(clock, paintHandler_);
    }
  }
  PreviewEngine::setReply(view_, nullptr);
  g_object_unref(view_);
  host_.report(nlohmann::json{{"event", "closed"}, {"window", number_}});
}

void PreviewWindow::show(const std::filesystem::path& note, bool keepScroll) {
  // Nothing waits for an answer from here on, until a request goes out: a note
  // shown from a ready reply must not leave a live re-render waiting for one.
  if (!requestId_.empty()) host_.serveClient().cancel(std::exchange(requestId_, {}));
  if (note != pageNote_) rememberPlace();
  // What was asked for the note shown until now is of no use any more; a new
  // version of the same note leaves the steps under way to display().
  const bool sameNote = note == note_ && keepScroll;
  if (!sameNote) {
    ++generation_;
    shownAsked_ = ++asked_;  // nothing asked for before is shown any more
    heldLoad_ = {};
    restoreScroll_ = false;
    fragmentToShow_.clear();
    ahead_->moved(note);
    // Back to a note by Left or Right: where the reader left it.
    returnPlace_ = step_ != 0 ? places_.of(note) : std::nullopt;
  }
  renderAgain_ = false;
  note_ = note;
  // A note that is a symbolic link is asked for by its target, which the
  // extension reads (it opens no final link) and beside which images and links
  // resolve, as on a forge; the title keeps the link's own name.
  file_ = NeighbourPrefetch::requestedFile(note);
  // The title changes with the page (loadFinished), not before it: held Right
  // must not name a note while an earlier one is still painted.
  if (pageNote_.empty()) gtk_window_set_title(window_, displayName(note).c_str());
  requestedAt_ = g_get_monotonic_time();
  // Watched before a ready reply is checked against the disk: a change after
  // the check renders the note again. A new version of the shown note keeps
  // watching what the last one was made from until its own reply says.
  if (!sameNote) sources_.clear();
  watch(sources_);
  shownReady_ = false;
  if (!keepScroll) {
    if (auto ready = ahead_->ready(note)) {
      shownReady_ = true;
      shownAsked_ = ++asked_;
      watch(ready->sources);
      host_.report(nlohmann::json{
          {"event", "requested"}, {"window", number_}, {"note", note.string()}, {"id", ""}, {"ready", true}});
      display(std::move(ready), "page", false);
      if (step_ != 0) ahead_->stepped(note, step_);
      return;
    }
  }
  // The note as the user names it, stamped before the extension reads it; what
  // else the reply is made from is known when it arrives.
  requestStamp_ = ahead_->stamp({note});
  askedAt_ = ReplyStamp::now();
  auto* serve = &host_.serveClient();
  // The serve client never calls back for a request cancelled above or in the
  // destructor, so `this` is alive whenever the callback runs.
  auto id = std::make_shared<std::string>();
  // Numbered as asked for: replies are read on worker threads and may arrive
  // in any order, and only one newer than what is shown may replace it.
  const unsigned asked = ++asked_;
  *id = serve->request(file_, [this, id, asked, note, keepScroll](ServeClient::Outcome outcome) {
    const int kind = outcome.kind == ServeClient::Outcome::Kind::reply        ? outcomeReply
                     : outcome.kind == ServeClient::Outcome::Kind::failed     ? outcomeFailed
                     : outcome.kind == ServeClient::Outcome::Kind::notStarted ? outcomeNotStarted
                                                                              : outcomeStopped;
    answered(*id, asked, note, keepScroll, kind, outcome.output, outcome.code);
  });
  requestId_ = *id;
  host_.report(
      nlohmann::json{{"event", "requested"}, {"window", number_}, {"note", note.string()}, {"id", *id}});
  if (step_ != 0) ahead_->stepped(note, step_);
}

void PreviewWindow::answered(const std::string& id, unsigned asked, const std::filesystem::path& note,
                             bool keepScroll, int outcomeKind, const std::filesystem::path& output, int code) {
  if (id != requestId_) return;
  requestId_.clear();
  // Saved again while this render ran: once more, with the newest text, after
  // this answer is shown.
  struct Again {
    PreviewWindow* window;
    ~Again() {
      if (std::exchange(window->renderAgain_, false)) window->show(window->note_, true);
    }
  } again{this};
  host_.report(nlohmann::json{{"event", "answered"},
                              {"window", number_},
                              {"ms", static_cast<double>(g_get_monotonic_time() - requestedAt_) / 1000.0}});
  if (outcomeKind == outcomeReply) {
    // A reply with published fonts may be a hundred megabytes and more: read
    // and parsed on a worker thread, and shown if the window is still there
    // and still on this note.
    readReply(output, [this, asked, note, keepScroll, askedAt = askedAt_,
                       stamp = requestStamp_](std::shared_ptr<const MhtmlReply> reply) mutable {
      if (asked <= shownAsked_) return;  // a newer reply, or another note, is shown
      shownAsked_ = asked;
      if (reply && GoneNote::isGone(note, *reply))
        reply = GoneNote::notice(note, GoneNote::languagesFile(host_.serveClient().executable()));
      if (reply) {
        stamp.add(reply->sources, askedAt);
        ahead_->keep(note, reply, std::move(stamp));
        watch(reply->sources);
        const char* kind = reply->isNotice() ? "notice" : "page";
        display(std::move(reply), kind, keepScroll);
      } else {
        display(noticeReply(_("This note cannot be shown"), _("The previewer's answer could not be read.")),
                "host-notice", false);
      }
    });
    return;
  }
  if (asked <= shownAsked_) return;
  shownAsked_ = asked;
  if (outcomeKind == outcomeFailed) {
    display(noticeReply(_("This note cannot be shown"),
                        formattedText(_("The previewer could not start its renderer (error %d)."), code)),
            "host-notice", false);
    return;
  }
  if (outcomeKind == outcomeNotStarted) {
    display(noticeReply(_("The previewer cannot start"),
                        _("Its renderer, ZarnokQuickLook, is missing from Zarnok's folder or cannot run there. "
                          "Installing Zarnok again puts it back.")),
            "host-notice", false);
    return;
  }
  display(noticeReply(_("The previewer stopped"),
                      _("It stopped while rendering this note and starts again with the next one.")),
          "host-notice", false);
}

void PreviewWindow::readReply(const std::filesystem::path& output,
                              std::function<void(std::shared_ptr<const MhtmlReply>)> done) {
  struct Job {
    std::filesystem::path output;
    std::function<void(std::shared_ptr<const MhtmlReply>)> done;
    std::shared_ptr<const MhtmlReply> reply;
  };
  GTask* task = g_task_new(
      nullptr, scripts_,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        // Cancelled when the window went: `done` would reach it.
        if (g_cancellable_is_cancelled(g_task_get_cancellable(G_TASK(result)))) return;
        job->done(std::move(job->reply));
      },
      nullptr);
  auto arrive = [this, done = std::move(done)](std::shared_ptr<const MhtmlReply> reply) {
    if (!holdReplyReads_) return done(std::move(reply));
    heldReplyReads_.push_back([done, reply = std::move(reply)] { done(reply); });
  };
  g_task_set_task_data(task, new Job{output, std::move(arrive), nullptr},
                       [](gpointer job) { delete static_cast<Job*>(job); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    if (auto reply = readMhtmlReply(readAndRemove(job->output))) {
      job->reply = std::make_shared<const MhtmlReply>(std::move(*reply));
    }
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

void PreviewWindow::display(std::shared_ptr<const MhtmlReply> reply, const std::string& kind,
                            bool keepScroll) {
  // Every step below may come after the window moved on to another note or
  // another version of it; each checks that it is still the newest.
  const unsigned generation = ++generation_;
  auto load = [this, reply, kind, generation, note = note_]() {
    if (generation != generation_) return;
    pageNote_ = note;
    pageLoaded_ = false;
    missingLinks_.clear();
    reply_ = reply;
    shownKind_ = kind;
    documentUri_ = NoteLinks::documentUri(file_);
    loadPending_ = true;
    host_.engine().load(view_, reply_, documentUri_);
  };
  restoreScroll_ = false;
  if (!host_.engine().ready()) {
    heldLoad_ = load;
    return;
  }
  if (!keepScroll || reply_ == nullptr) {
    load();
    return;
  }
  // Where the reader is now (the block at the top of the view), and which
  // details and foldable callouts they opened or closed, read from outside the
  // page, to return there.
  evaluate(ReadingPlace::readScript(), [this, load, generation](std::string place) {
    auto answered = [this, load, generation, place] {
      if (generation != generation_) return;
      if (nlohmann::json::parse(place, nullptr, false).is_object()) {
        keptPlace_ = place;
        restoreScroll_ = true;
      }
      load();
    };
    if (holdScrollReads_) {
      heldScrollReads_.push_back(std::move(answered));
    } else {
      answered();
    }
  });
}

FontsDialog& PreviewWindow::fontsDialog() {
  if (fontsDialog_ == nullptr) {
    fontsDialog_ = FontsDialog::open(window_, [this] { host_.fontsPublished(); });
    // The dialog goes with its own window or with this one.
    g_signal_connect_swapped(fontsDialog_->window(), "destroy",
                             G_CALLBACK(+[](PreviewWindow* self) { self->fontsDialog_ = nullptr; }), this);
  } else {
    gtk_window_present(fontsDialog_->window());
  }
  return *fontsDialog_;
}

void PreviewWindow::fontsChanged() {
  if (fontsDialog_ != nullptr) fontsDialog_->refresh();
}

void PreviewWindow::holdScrollReads(bool hold) {
  holdScrollReads_ = hold;
  if (hold) return;
  for (auto& answered : std::exchange(heldScrollReads_, {})) answered();
}

void PreviewWindow::holdReplyReads(bool hold) {
  holdReplyReads_ = hold;
  if (hold) return;
  for (auto& arrive : std::exchange(heldReplyReads_, {})) arrive();
}

void PreviewWindow::engineReady() {
  if (auto load = std::exchange(heldLoad_, {})) load();
}

void PreviewWindow::loadFinished() {
  loadedAt_ = g_get_monotonic_time();
  pageLoaded_ = true;
  gtk_window_set_title(window_, displayName(pageNote_).c_str());
  if (restoreScroll_) {
    restoreScroll_ = false;
    scroll(ReadingPlace::returnScript(keptPlace_).c_str());
  } else if (!fragmentToShow_.empty()) {
    const std::string target = jsonText(fragmentToShow_);
    fragmentToShow_.clear();
    scroll(("(document.getElementById(" + target + ") || document.getElementsByName(" + target +
            ")[0] || {scrollIntoView() {}}).scrollIntoView()")
               .c_str());
  } else if (returnPlace_ && pageNote_ == note_) {
    scroll(ReadingPlace::returnScript(*std::exchange(returnPlace_, std::nullopt)).c_str());
  }
  if (shownKind_ == "page") markMissingLinks();
  // The page is laid out; the next frame of the window shows it.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view_));
  if (clock == nullptr) return;
  if (paintHandler_ != 0) g_signal_handler_disconnect(clock, paintHandler_);
  paintHandler_ = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer self) {
                                     auto* window = static_cast<PreviewWindow*>(self);
                                     g_signal_handler_disconnect(clock, window->paintHandler_);
                                     window->paintHandler_ = 0;
                                     window->reportShown();
                                   }),
                                   this);
  gtk_widget_queue_draw(GTK_WIDGET(view_));
}

void PreviewWindow::reportShown() {
  const double milliseconds = static_cast<double>(g_get_monotonic_time() - requestedAt_) / 1000.0;
  host_.report(nlohmann::json{{"event", "shown"},
                              {"window", number_},
                              {"note", note_.string()},
                              {"kind", shownKind_},
                              {"ready", shownReady_},
                              {"title", gtk_window_get_title(window_) ? gtk_window_get_title(window_) : ""},
                              {"ms", milliseconds},
                              {"loadedMs", static_cast<double>(loadedAt_ - requestedAt_) / 1000.0},
                              {"missed", PreviewEngine::missedAttachments(view_)}});
  ahead_->settled(note_);
}

void PreviewWindow::rememberPlace() {
  if (!pageLoaded_ || shownKind_ != "page" || pageNote_.empty()) return;
  evaluate(ReadingPlace::readScript(), [this, note = pageNote_](std::string place) {
    if (nlohmann::json::parse(place, nullptr, false).is_object()) places_.remember(note, std::move(place));
  });
}

void PreviewWindow::markMissingLinks() {
  evaluate(MissingLinks::collectScript(), [this, generation = generation_](std::string links) {
    if (generation != generation_) return;
    const auto json = nlohmann::json::parse(links, nullptr, false);
    if (!json.is_array()) return;
    std::vector<std::string> uris;
    for (const auto& link : json) {
      if (link.is_string()) uris.push_back(link.get<std::string>());
    }
    MissingLinks::find(std::move(uris), file_, scripts_,
                       [this, generation](std::vector<std::string> missing) {
                         if (generation != generation_ || missing.empty()) return;
                         missingLinks_ = std::set<std::string>(missing.begin(), missing.end());
                         scroll(MissingLinks::markScript(missing).c_str());
                       });
  });
}

void PreviewWindow::watch(std::vector<std::filesystem::path> sources) {
  // The note first, so that its folder is always among those watched.
  std::vector<std::filesystem::path> files{note_.lexically_normal()};
  if (file_ != note_) files.push_back(file_.lexically_normal());
  for (auto& source : sources) files.push_back(source.lexically_normal());
  sources_ = std::move(sources);
  const auto folders = LiveWatch::foldersToWatch(files);
  for (GFileMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
  monitors_.clear();
  watched_ = std::set<std::filesystem::path>(files.begin(), files.end());
  // Folders, not files: an editor that saves by renaming a new file over the note
  // replaces the watched file, and a missing image may appear later. A folder
  // that is not there holds nothing to show.
  for (const auto& folder : folders) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) continue;
    GFile* directory = g_file_new_for_path(folder.c_str());
    GFileMonitor* monitor = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(directory);
    if (monitor == nullptr) continue;
    g_file_monitor_set_rate_limit(monitor, monitorRateLimit);
    g_signal_connect(
        monitor, "changed",
        G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self) {
          static_cast<PreviewWindow*>(self)->fileChanged(file, other);
        }),
        this);
    monitors_.push_back(monitor);
  }
}

void PreviewWindow::fileChanged(GFile* file, GFile* other) {
  auto matters = [this](GFile* changed) {
    if (changed == nullptr) return false;
    char* path = g_file_get_path(changed);
    if (path == nullptr) return false;
    const std::filesystem::path changedPath = std::filesystem::path(path).lexically_normal();
    g_free(path);
    return watched_.contains(changedPath);
  };
  if (!matters(file) && !matters(other)) return;
  // A save is often several writes: render once they have settled.
  if (rerender_ != 0) g_source_remove(rerender_);
  rerender_ = g_timeout_add_once(
      rerenderDelay,
      [](gpointer self) {
        auto* window = static_cast<PreviewWindow*>(self);
        window->rerender_ = 0;
        // A render still running is let finish, so that an editor saving faster
        // than the note renders still shows new versions, never more than one
        // behind.
        if (!window->requestId_.empty()) {
          window->renderAgain_ = true;
        } else {
          window->show(window->note_, true);
        }
      },
      this);
}

bool PreviewWindow::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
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
      showMessage(formattedText(_("There is no note “%s” in this folder."), displayName(link.note).c_str()));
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
  webkit_policy_decision_ignore(decision);
  return true;
}

bool PreviewWindow::keyPressed(unsigned keyval, unsigned modifiers, unsigned keycode) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
  if (focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(searchBar_))) return false;
  // What the same key gives in each of the user's layouts, for shortcuts typed
  // on a layout without Latin letters.
  std::vector<unsigned> sameKey;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  int count = 0;
  if (keycode != 0 && gdk_display_map_keycode(gtk_widget_get_display(GTK_WIDGET(window_)), keycode, &keys,
                                              &keyvals, &count)) {
    for (int i = 0; i < count; ++i) {
      if (keys[i].level == 0) sameKey.push_back(keyvals[i]);
    }
    g_free(keys);
    g_free(keyvals);
  }
  const auto command =
      PreviewKeys::commandFor(keyval, modifiers & gtk_accelerator_get_default_mod_mask(), sameKey);
  if (!command) return false;
  run(*command);
  return true;
}

void PreviewWindow::run(PreviewCommand command) {
  switch (command) {
    case PreviewCommand::close:
      gtk_window_destroy(window_);  // deletes this
      return;
    case PreviewCommand::previousNote:
    case PreviewCommand::nextNote:
      if (steer_ && steer_(command == PreviewCommand::nextNote ? 1 : -1)) return;
      // The folder as listed off the main thread: a large one never holds a key.
      ahead_->whenListed([this, step = command == PreviewCommand::nextNote ? 1 : -1] {
        if (auto next = ahead_->neighbour(note_, step)) {
          step_ = step;
          show(*next);
          step_ = 0;
        }
      });
      return;
    case PreviewCommand::scrollUp:
      scroll(("window.scrollBy(0, -" + std::to_string(lineScroll) + ")").c_str());
      return;
    case PreviewCommand::scrollDown:
      scroll(("window.scrollBy(0, " + std::to_string(lineScroll) + ")").c_str());
      return;
    case PreviewCommand::pageUp:
      scroll("window.scrollBy(0, -window.innerHeight * 0.9)");
      return;
    case PreviewCommand::pageDown:
      scroll("window.scrollBy(0, window.innerHeight * 0.9)");
      return;
    case PreviewCommand::scrollTop:
      scroll("window.scrollTo(window.scrollX, 0)");
      return;
    case PreviewCommand::scrollBottom:
      scroll("window.scrollTo(window.scrollX, document.documentElement.scrollHeight)");
      return;
    case PreviewCommand::find:
      gtk_search_bar_set_search_mode(searchBar_, TRUE);
      gtk_widget_grab_focus(GTK_WIDGET(searchEntry_));
      return;
    case PreviewCommand::zoomIn:
    case PreviewCommand::zoomOut:
    case PreviewCommand::zoomReset: {
      double zoom = webkit_web_view_get_zoom_level(view_);
      zoom = command == PreviewCommand::zoomReset ? 1.0
             : command == PreviewCommand::zoomIn  ? zoom * zoomStep
                                                  : zoom / zoomStep;
      webkit_web_view_set_zoom_level(view_, std::clamp(zoom, smallestZoom, largestZoom));
      return;
    }
    case PreviewCommand::copy:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
      return;
    case PreviewCommand::fonts:
      fontsDialog();
      return;
    case PreviewCommand::selectAll:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      return;
    case PreviewCommand::print: {
      // GTK's print dialog, whose "Print to File" makes a PDF; the page's own
      // print styles lay it out.
      WebKitPrintOperation* print = webkit_print_operation_new(view_);
      const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      std::error_code error;
      const auto target =
          PrintTarget::of(pageNote_.empty() ? note_ : pageNote_,
                          documents != nullptr && std::filesystem::is_directory(documents, error)
                              ? std::optional<std::filesystem::path>(documents)
                              : std::nullopt,
                          g_get_home_dir());
      GtkPrintSettings* settings = gtk_print_settings_new();
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, target.folder.c_str());
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, target.name.c_str());
      webkit_print_operation_set_print_settings(print, settings);
      g_object_unref(settings);
      webkit_print_operation_run_dialog(print, window_);
      g_object_unref(print);
      return;
    }
  }
}

void PreviewWindow::fillMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  keepPreviewItems(menu);
  const char* uri =
      webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  if (uri != nullptr) {
    // The link as a person uses it: a note's path, a web address as written.
    GSimpleAction* copyLink = g_simple_action_new("copy-link", nullptr);
    g_object_set_data_full(G_OBJECT(copyLink), "zarnok-text", g_strdup(linkText(uri).c_str()), g_free);
    g_signal_connect(copyLink, "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer window) {
                       auto* text =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(action), "zarnok-text"));
                       gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(window)), text);
                     }),
                     window_);
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(copyLink), _("Copy Link"), nullptr));
    g_object_unref(copyLink);
  }
  bool hasSelectAll = false;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    if (webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)) ==
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)
      hasSelectAll = true;
  }
  if (!hasSelectAll)
    webkit_context_menu_append(menu, commandItem(this, PreviewCommand::selectAll, _("Select All")));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, commandItem(this, PreviewCommand::print, _("Print…")));
  webkit_context_menu_append(menu, commandItem(this, PreviewCommand::fonts, _("Fonts…")));
}

std::string PreviewWindow::linkText(const std::string& uri) const {
  const std::string text = NoteLinks::linkText(uri, file_);
  if (text == uri) return text;
  // A path: shown as GLib shows file names, readable when not UTF-8.
  char* shown = g_filename_display_name(text.c_str());
  std::string result = shown;
  g_free(shown);
  return result;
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

void PreviewWindow::openExternal(const std::string& uri) {
  // Through the desktop, with the window as parent, so that the application is
  // raised (on Wayland too); a failure is said, not swallowed.
  struct Launch {
    PreviewWindow* window;
    GCancellable* alive;
    std::string uri;
  };
  gtk_show_uri_full(
      window_, uri.c_str(), GDK_CURRENT_TIME, scripts_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
        GError* error = nullptr;
        const bool shown = gtk_show_uri_full_finish(GTK_WINDOW(source), result, &error);
        const bool gone = g_cancellable_is_cancelled(launch->alive);
        g_clear_error(&error);
        g_object_unref(launch->alive);
        if (shown || gone) return;
        launch->window->showMessage(formattedText(_("No application could open “%s”."), launch->uri.c_str()));
      },
      new Launch{this, G_CANCELLABLE(g_object_ref(scripts_)), uri});
}

std::string PreviewWindow::foundText() const { return gtk_label_get_text(foundLabel_); }
std::string PreviewWindow::statusText() const {
  return gtk_widget_get_visible(GTK_WIDGET(statusLabel_)) ? gtk_label_get_text(statusLabel_) : "";
}
std::string PreviewWindow::messageText() const {
  return gtk_revealer_get_reveal_child(messageRevealer_) ? gtk_label_get_text(messageLabel_) : "";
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
  const std::string said = text == nullptr || text[0] == '\0' ? ""
                           : count == 0                       ? _("No matches")
                                        : formattedText(_("%u of %u"), matchIndex_, count);
  gtk_label_set_text(foundLabel_, said.c_str());
}

void PreviewWindow::scroll(const char* script) {
  evaluate(script, [](std::string) {});
}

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

void PreviewWindow::evaluate(const std::string& script, std::function<void(std::string)> done) {
  auto* callback = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), PreviewEngine::scriptWorld, nullptr,
      scripts_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> callback(
            static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the window is gone
        }
        g_clear_error(&error);
        std::string json = "null";
        if (value != nullptr) {
          char* text = jsc_value_to_json(value, 0);
          if (text != nullptr) json = text;
          g_free(text);
          g_object_unref(value);
        }
        (*callback)(json);
      },
      callback);
}
