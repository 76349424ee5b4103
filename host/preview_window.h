#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/mhtml_reply.h"
#include "host/preview_keys.h"
#include "host/reading_place.h"
#include "host/ready_replies.h"

class FontsDialog;
class NeighbourPrefetch;
class PreviewEngine;
class ServeClient;

// What a window needs of the application that owns it.
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  virtual GtkApplication* application() = 0;
  virtual PreviewEngine& engine() = 0;
  virtual ServeClient& serveClient() = 0;
  // A JSON event for the test hook; does nothing unless the hook is on. Never
  // throws: names that are not UTF-8 are reported with U+FFFD in their place.
  virtual void report(const nlohmann::json& event) = 0;
  // A number for a new window, unique in this process (names it in events).
  virtual int nextWindowNumber() = 0;
  // New fonts are published: every open preview renders again.
  virtual void fontsPublished() = 0;
};

// One preview window: a web view showing one note at a time, asked of the
// extension through the application's serve client. The object belongs to its
// GtkWindow and is deleted when that is destroyed; every function runs on the
// main thread. Its parts live in files of their own: the window and its pages
// (preview_window.cpp), its actions and keys (preview_window_actions.cpp),
// find (preview_window_find.cpp), the status line and messages
// (preview_window_messages.cpp), links and navigation
// (preview_window_links.cpp), the live preview (preview_window_live.cpp).
class PreviewWindow {
 public:
  // A new window (not yet presented) for `note`, an absolute path, whose render
  // has been requested.
  static PreviewWindow* open(PreviewHost& host, const std::filesystem::path& note);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::filesystem::path& note() const { return note_; }
  int number() const { return number_; }
  bool searching() const { return gtk_search_bar_get_search_mode(searchBar_); }
  const NeighbourPrefetch& ahead() const { return *ahead_; }

  // Shows `note` in this window: cancels the request still waiting, if any, and
  // asks for the new note, or shows the reply made ready for it when that is
  // still current on disk. `keepScroll` keeps the scroll position (live
  // preview) and always asks the extension.
  void show(const std::filesystem::path& note, bool keepScroll = false);

  void run(PreviewCommand command);

  // The accelerators of the windows' actions, set on the application, which
  // GTK matches and menus and the shortcuts window show.
  static void setAccelerators(GtkApplication* application);

  // While set, Left and Right (-1, 1) go to `steer` first, and go no further
  // when it says it took them: a file manager whose own selection decides
  // which file comes next.
  void steerSteps(std::function<bool(int step)> steer) { steer_ = std::move(steer); }

  // The engine may load pages now: shows what arrived while it could not.
  void engineReady();

  // For tests: while held, the answers of the scroll reads of live re-renders
  // wait, as on a page slow to answer; released, they arrive in order.
  void holdScrollReads(bool hold);
  // For tests: while held, replies read and parsed wait, as replies of very
  // different sizes would; released, they arrive in the order they were read.
  void holdReplyReads(bool hold);

  // New fonts were published (by any program): an open Fonts dialog shows them.
  void fontsChanged();

  // The window's "Fonts" dialog, opened if it is not open yet.
  FontsDialog& fontsDialog();

  // The window's own keys (PreviewKeys): runs the command bound to the key and
  // says whether there was one. Keys typed into the find bar are left to it.
  bool keyPressed(unsigned keyval, unsigned modifiers, unsigned keycode = 0);
  // For tests: runs the actions whose accelerator the key is, as GTK does when
  // it is pressed, and says whether there were any.
  bool pressAccelerator(unsigned keyval, unsigned modifiers);

  // What the window says now: the find bar's count ("3 of 12", "No matches"),
  // the status line (where the link under the pointer leads), the message at
  // the bottom (empty once faded).
  std::string foundText() const;
  std::string statusText() const;
  std::string messageText() const;
  GtkEditable* searchText() const { return GTK_EDITABLE(searchEntry_); }
  // The shortcuts window (Ctrl+?), whether it is shown, and the main menu.
  bool shortcutsShown() const;
  GtkWidget* shortcutsWindow() const;
  bool menuShown() const;
  GtkWidget* menuPopover() const;
  void showMenu();
  // The next (1) or previous (-1) match of the find bar's text, as Enter and
  // Shift+Enter there.
  void findAgain(int step);

  // Runs `script` in the host's isolated script world of the page (never the
  // page's own) and hands its result as JSON ("null" when it failed) to `done`,
  // unless the window is gone by then.
  void evaluate(const std::string& script, std::function<void(std::string)> done);

  ~PreviewWindow();

 private:
  PreviewWindow(PreviewHost& host, std::filesystem::path note);
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  void build();
  void connectSignals();
  void addActions();
  void activated(const char* action, GVariant* parameter);
  // Copy and Select All of the find bar while it has the focus, of the page otherwise.
  bool editFindBar(const char* action);
  void step(int step);
  void pointedAt(WebKitHitTestResult* hit);
  void searchModeChanged();
  void answered(const std::string& id, unsigned asked, const std::filesystem::path& note, bool keepScroll,
                int outcomeKind, const std::filesystem::path& output, int code);
  void readReply(const std::filesystem::path& output,
                 std::function<void(std::shared_ptr<const MhtmlReply>)> done);
  void display(std::shared_ptr<const MhtmlReply> reply, const std::string& kind, bool keepScroll);
  void loadFinished();
  void reportShown();
  // Keeps the reader's place in the page loaded now, for a return to its note.
  void rememberPlace();
  void markMissingLinks();
  // Watches the shown note (as named and, for a link, its target) and `sources`,
  // what its reply was made from.
  void watch(std::vector<std::filesystem::path> sources);
  void fileChanged(GFile* file, GFile* other);
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void scroll(const char* script);
  void find(bool open);
  void found(unsigned count);
  void fillMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
  std::string linkText(const std::string& uri) const;
  static void addWindowStyle(GdkDisplay* display);
  void showStatus(const std::string& text);
  void showMessage(const std::string& text);
  void openExternal(const std::string& uri);

  PreviewHost& host_;
  const int number_;
  std::filesystem::path note_;
  std::filesystem::path file_;  // what is asked for and watched: note_, or its target when a symbolic link
  GtkWindow* window_ = nullptr;  // a ZarnokPreviewWindow (preview_window_widget.h)
  WebKitWebView* view_ = nullptr;
  GtkSearchBar* searchBar_ = nullptr;
  GtkSearchEntry* searchEntry_ = nullptr;
  GtkLabel* foundLabel_ = nullptr;
  GtkLabel* statusLabel_ = nullptr;
  GtkLabel* messageLabel_ = nullptr;
  GtkRevealer* messageRevealer_ = nullptr;
  guint messageTimeout_ = 0;                     // fades the message (timeout source), or 0
  unsigned matches_ = 0;                         // of the search text, as WebKit last counted them
  unsigned matchIndex_ = 0;                      // 1-based, the match shown; 0 when none
  int matchStep_ = 0;                            // +1 or -1 while a next or previous search runs
  GCancellable* scripts_ = g_cancellable_new();  // cancelled when the window goes

  unsigned generation_ = 0;                   // counts show(): what an asynchronous step was made for
  std::string requestId_;                     // the request waiting for its answer, or empty
  ReplyStamp requestStamp_;                   // what requestId_'s reply is made from, as asked for
  std::int64_t askedAt_ = 0;                  // ReplyStamp::now() when requestId_ was asked for
  unsigned asked_ = 0;      // numbers requests as they are asked for, so replies are ordered by that
  unsigned shownAsked_ = 0;  // the newest number shown, or the last note change: older replies are dropped
  bool shownReady_ = false;                   // the shown note came from a ready reply
  int step_ = 0;                              // 1 or -1 while show() runs for Right or Left
  std::unique_ptr<NeighbourPrefetch> ahead_;  // the neighbours' replies, asked for ahead of the user
  gint64 requestedAt_ = 0;                    // monotonic µs, when the shown note was asked for
  gint64 loadedAt_ = 0;                       // monotonic µs, when its page had loaded
  std::shared_ptr<const MhtmlReply> reply_;   // what the view shows; its attachments serve "cid:"
  std::string shownKind_;                     // "page", "notice" (the extension's) or "host-notice"
  std::string documentUri_;                   // the page's document URI; a load of it is ours
  bool loadPending_ = false;                  // a load of documentUri_ was started and not yet decided
  std::string keptPlace_;                     // restored after a live re-render (see ReadingPlace)
  bool restoreScroll_ = false;
  ReadingPlaces places_;                    // of the notes this window left
  std::optional<std::string> returnPlace_;  // where to return in the note being shown (Left, Right)
  std::filesystem::path pageNote_;          // the note of the page loaded last, or empty
  bool pageLoaded_ = false;                 // that page has finished loading
  std::set<std::string> missingLinks_;      // links of the page to notes that are not there
  std::string fragmentToShow_;              // a place to scroll to once the page is there
  gulong paintHandler_ = 0;
  std::function<void()> heldLoad_;  // a load waiting for the engine, or empty
  bool holdScrollReads_ = false;
  std::vector<std::function<void()>> heldScrollReads_;
  bool holdReplyReads_ = false;
  std::vector<std::function<void()>> heldReplyReads_;
  FontsDialog* fontsDialog_ = nullptr;  // open over this window, or null
  std::function<bool(int step)> steer_;  // Left and Right, when set (see steerSteps)

  std::set<std::filesystem::path> watched_;  // the note and what its reply was made from
  std::vector<std::filesystem::path> sources_;  // what the shown reply was made from
  std::vector<GFileMonitor*> monitors_;      // one per folder of watched_, up to LiveWatch::folderLimit
  guint rerender_ = 0;                       // pending live re-render (timeout source), or 0
  bool renderAgain_ = false;                 // the note changed while its render ran
};
