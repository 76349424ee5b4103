#include "host/preview_window.h"

#include <glib/gi18n-lib.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/preview_fonts.h"
#include "host/display_name.h"
#include "host/fonts/fonts_dialog.h"
#include "host/gone_note.h"
#include "host/host_notice.h"
#include "host/json_text.h"
#include "host/neighbour_prefetch.h"
#include "host/note_links.h"
#include "host/preview_engine.h"
#include "host/preview_window_widget.h"
#include "host/serve_client.h"

// The window and its pages: what it is made of, and how a note's reply comes to
// be the page it shows.

namespace {

enum OutcomeKind { outcomeReply, outcomeFailed, outcomeStopped, outcomeNotStarted };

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
  auto* widgets = ZARNOK_PREVIEW_WINDOW(g_object_new(ZARNOK_TYPE_PREVIEW_WINDOW, "application",
                                                     host_.application(), nullptr));
  window_ = GTK_WINDOW(widgets);
  g_object_set_data(G_OBJECT(window_), "zarnok-window", this);
  gtk_window_set_default_size(window_, MhtmlReply::defaultWidth, MhtmlReply::defaultHeight);
  searchBar_ = widgets->search_bar;
  searchEntry_ = widgets->search_entry;
  foundLabel_ = widgets->found_label;
  statusLabel_ = widgets->status_label;
  messageLabel_ = widgets->message_label;
  messageRevealer_ = widgets->message_revealer;
  addWindowStyle(gtk_widget_get_display(GTK_WIDGET(window_)));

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
  gtk_overlay_set_child(widgets->overlay, GTK_WIDGET(view_));
  // The page has the keyboard from the start, not the menu button over it.
  gtk_widget_grab_focus(GTK_WIDGET(view_));

  addActions();
  connectSignals();
}

void PreviewWindow::connectSignals() {
  // Keys are looked at before the page sees them, except while the find bar has
  // the focus: there they edit the search text.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType state,
                                  gpointer self) {
                     return static_cast<gboolean>(
                         static_cast<PreviewWindow*>(self)->keyPressed(keyval, state, keycode));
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
  g_signal_connect(searchBar_, "notify::search-mode-enabled",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     static_cast<PreviewWindow*>(self)->searchModeChanged();
                   }),
                   this);
  g_signal_connect(view_, "mouse-target-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
                     static_cast<PreviewWindow*>(self)->pointedAt(hit);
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
    char* text = g_strdup_printf(_("The previewer could not start its renderer (error %d)."), code);
    display(noticeReply(_("This note cannot be shown"), text), "host-notice", false);
    g_free(text);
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

void PreviewWindow::scroll(const char* script) {
  evaluate(script, [](std::string) {});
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
