#include "host/preview_application.h"

#include <glib-unix.h>
#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/preview_fonts.h"
#include "host/desktop_color_scheme.h"
#include "host/file_watch.h"
#include "host/file_manager/file_manager_previewer.h"
#include "host/file_manager/service_folders.h"
#include "host/note_argument.h"
#include "host/preview_engine.h"
#include "host/preview_window.h"
#include "host/preview_window_widget.h"
#include "host/private_directory.h"
#include "host/serve_client.h"
#include "host/test_hook.h"
#include "platform/bundle.h"

namespace {

constexpr const char* applicationId = "app.zarnok.Preview";
// How long the instance stays after its last window closed, so that the next
// preview finds the extension and the web process warm.
constexpr guint lingerMilliseconds = 30000;
constexpr int exitBadArgument = 1;
constexpr guint fontsSettleMilliseconds = 100;  // after the last change of current.json
constexpr int exitUsage = 2;
// The application's action that makes the running instance the file manager's
// previewer, and how long a second instance started for it waits to see that.
constexpr const char* fileManagerAction = "file-manager-previewer";
// The action the desktop installer's --space-off runs: the names go back to
// the desktop's previewer at once, not when this instance ends.
constexpr const char* fileManagerOffAction = "file-manager-previewer-off";
constexpr guint fileManagerHandOver = 10000;  // ms

std::filesystem::path extensionExecutable() {
  const auto self = executablePath();
  const std::filesystem::path folder = self ? self->parent_path() : std::filesystem::path(".");
  return folder / "../PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook";
}

// The application: the windows, and what they share. Lives from the primary
// instance's startup to its shutdown, on the main thread.
class PreviewApplication final : public PreviewHost, public TestHookApplication {
 public:
  explicit PreviewApplication(GtkApplication* application) : application_(application) {}

  void startup() {
    directory_ = std::make_unique<PrivateDirectory>("zarnok");
    std::filesystem::create_directory(directory_->path() / "replies");
    serve_ = std::make_unique<ServeClient>(extensionExecutable(), directory_->path() / "replies");
    // The extension's engine starts while the first window is built.
    serve_->startEarly();
    colors_ = std::make_unique<DesktopColorScheme>();
    if (TestHook::enabled()) {
      hook_ = std::make_unique<TestHook>([this](const std::string& line) { runTestHookCommand(line, *this); },
                                         [this] { g_application_quit(G_APPLICATION(application_)); });
    }
    // Windows open and ask for their notes at once, but load no page before the
    // content filter is in place (see PreviewWindow::display).
    g_application_hold(G_APPLICATION(application_));
    engine_ = std::make_unique<PreviewEngine>(directory_->path() / "filters", [this](bool ready) {
      if (!ready) {
        g_printerr("Zarnok: %s\n", _("previews cannot be shown safely here; giving up."));
        g_application_quit(G_APPLICATION(application_));
      } else {
        report(nlohmann::json{{"event", "ready"}, {"pid", static_cast<int>(getpid())}});
        for (GList* item = gtk_application_get_windows(application_); item != nullptr; item = item->next) {
          auto* window =
              static_cast<PreviewWindow*>(g_object_get_data(G_OBJECT(item->data), "zarnok-window"));
          if (window != nullptr) window->engineReady();
        }
      }
      g_application_release(G_APPLICATION(application_));
    });
    g_application_set_inactivity_timeout(G_APPLICATION(application_), lingerMilliseconds);
    GSimpleAction* fileManager = g_simple_action_new(fileManagerAction, nullptr);
    g_signal_connect(fileManager, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       static_cast<PreviewApplication*>(self)->serveFileManager();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(fileManager));
    g_object_unref(fileManager);
    GSimpleAction* fileManagerOff = g_simple_action_new(fileManagerOffAction, nullptr);
    g_signal_connect(fileManagerOff, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       static_cast<PreviewApplication*>(self)->fileManager_.reset();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(fileManagerOff));
    g_object_unref(fileManagerOff);
    PreviewWindow::setAccelerators(application_);
    followPublishedFonts();
    // Ended by the session or Ctrl+C: shut down as after the last window, so
    // that the private directory and the extension go too.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          number,
          [](gpointer application) {
            g_application_quit(G_APPLICATION(application));
            return G_SOURCE_REMOVE;
          },
          application_);
    }
  }

  // Every publication (the Fonts dialog, `Zarnok fonts`, any other run of the
  // publisher) ends by renaming a new current.json into place: each open
  // preview renders again once it settles. The file need not exist yet, nor
  // its folder.
  void followPublishedFonts() {
    const auto container = PreviewFonts::container();
    if (!container) return;
    fontsWatch_ = std::make_unique<FileWatch>(*container / "QuickLookFonts" / "current.json", [this] {
      if (fontsSettle_ != 0) g_source_remove(fontsSettle_);
      fontsSettle_ = g_timeout_add_once(
          fontsSettleMilliseconds,
          [](gpointer self) {
            auto* application = static_cast<PreviewApplication*>(self);
            application->fontsSettle_ = 0;
            application->renderAgain();
          },
          this);
    });
  }

  void renderAgain() {
    for (PreviewWindow* window : previewWindows()) {
      window->show(window->note(), true);
      window->fontsChanged();
    }
  }

  void shutdown() {
    fontsWatch_.reset();
    if (fontsSettle_ != 0) g_source_remove(std::exchange(fontsSettle_, 0));
    fileManager_.reset();
    // Windows go first: they cancel their requests through the serve client.
    while (GList* windows = gtk_application_get_windows(application_))
      gtk_window_destroy(GTK_WINDOW(windows->data));
    hook_.reset();
    serve_.reset();
    engine_.reset();
    colors_.reset();
    directory_.reset();
  }

  // Notes from a command line, this one's or a later one's. As a quick
  // previewer does, a note goes to the window already open (the one used last),
  // unless `newWindow`; a note some window shows already raises that window.
  void open(GFile** files, int count, bool newWindow) {
    for (int i = 0; i < count; ++i) {
      char* path = g_file_get_path(files[i]);
      if (path == nullptr) continue;
      const std::filesystem::path note = std::filesystem::path(path).lexically_normal();
      g_free(path);
      if (PreviewWindow* showing = windowShowing(note)) {
        gtk_window_present(showing->window());
      } else if (PreviewWindow* last = windowNumbered(0); last != nullptr && !newWindow && i == 0) {
        last->show(note);
        gtk_window_present(last->window());
      } else {
        openNote(note);
      }
    }
  }

  // Space in the file manager comes here from now on: this instance owns the
  // previewer's names, shares its extension and engine with the windows.
  void serveFileManager() {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
    if (fileManager_ || bus == nullptr || directory_ == nullptr) return;
    fileManager_ = std::make_unique<FileManagerPreviewer>(*this, bus, directory_->path() / "passed-on");
  }
  void setPendingFileManager() { pendingFileManager_ = true; }

  // The command line of the primary instance, once it is registered.
  void openPending() {
    if (std::exchange(pendingFileManager_, false)) serveFileManager();
    open(pending_.data(), static_cast<int>(pending_.size()), pendingNewWindow_);
    for (GFile* file : pending_) g_object_unref(file);
    pending_.clear();
  }
  void setPending(std::vector<GFile*> files, bool newWindow) {
    pending_ = std::move(files);
    pendingNewWindow_ = newWindow;
  }

  GtkApplication* application() override { return application_; }
  PreviewEngine& engine() override { return *engine_; }
  ServeClient& serveClient() override { return *serve_; }
  int nextWindowNumber() override { return ++windowCount_; }
  void fontsPublished() override {
    // Followed through current.json when it can be watched.
    if (fontsWatch_ == nullptr || fontsWatch_->watching().empty()) renderAgain();
  }
  void report(const nlohmann::json& event) override {
    if (hook_) TestHook::emit(event);
  }
  std::vector<PreviewWindow*> previewWindows() override {
    std::vector<PreviewWindow*> windows;
    for (GList* item = gtk_application_get_windows(application_); item != nullptr; item = item->next) {
      auto* window = static_cast<PreviewWindow*>(g_object_get_data(G_OBJECT(item->data), "zarnok-window"));
      if (window != nullptr) windows.push_back(window);
    }
    return windows;
  }
  int extensionPid() override { return serve_->extensionPid(); }

 private:
  void openNote(const std::filesystem::path& note) {
    PreviewWindow* window = PreviewWindow::open(*this, note);
    gtk_window_present(window->window());
  }

  PreviewWindow* windowShowing(const std::filesystem::path& note) {
    for (GList* item = gtk_application_get_windows(application_); item != nullptr; item = item->next) {
      auto* window = static_cast<PreviewWindow*>(g_object_get_data(G_OBJECT(item->data), "zarnok-window"));
      if (window != nullptr && window->note() == note) return window;
    }
    return nullptr;
  }

  // Window `number`, or with 0 the one used last (GTK keeps them in that order).
  PreviewWindow* windowNumbered(int number) {
    for (GList* item = gtk_application_get_windows(application_); item != nullptr; item = item->next) {
      auto* window = static_cast<PreviewWindow*>(g_object_get_data(G_OBJECT(item->data), "zarnok-window"));
      if (window != nullptr && (number == 0 || window->number() == number)) return window;
    }
    return nullptr;
  }

  GtkApplication* application_;
  std::unique_ptr<PrivateDirectory> directory_;
  std::unique_ptr<ServeClient> serve_;
  std::unique_ptr<PreviewEngine> engine_;
  std::unique_ptr<DesktopColorScheme> colors_;
  std::unique_ptr<TestHook> hook_;
  std::unique_ptr<FileWatch> fontsWatch_;  // the published fonts' current.json, or null
  guint fontsSettle_ = 0;                  // pending re-render after a publication, or 0
  int windowCount_ = 0;
  std::unique_ptr<FileManagerPreviewer> fileManager_;  // once asked to serve the file manager
  bool pendingFileManager_ = false;                    // started for that, until the loop runs
  std::vector<GFile*> pending_;  // the first command line's notes, until the loop runs
  bool pendingNewWindow_ = false;
};

constexpr const char* usageText = N_(
    "usage: Zarnok NOTE.md [MORE.md ...]\n"
    "       Zarnok --new-window NOTE.md [MORE.md ...]\n"
    "       Zarnok fonts [options]   (Zarnok fonts --help tells them)\n"
    "       Zarnok --file-manager-previewer   (started by the session bus for Space\n"
    "                                          in the file manager)\n"
    "\n"
    "Shows Markdown notes in the preview window that is open already, or in a\n"
    "new one with --new-window. A note that a window shows raises that window.\n");

// The hint an invocation gives the running instance with its notes.
constexpr const char* newWindowHint = "new-window";

int usage() {
  std::fputs(_(usageText), stderr);
  return exitUsage;
}

// In a second instance started for the file manager (by the bus, for the
// previewer's name): waits until the running instance owns the name, since
// the bus counts the start as failed if this process leaves first.
void waitForPreviewerName(GDBusConnection* bus) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint watch = g_bus_watch_name_on_connection(
      bus, PreviewerInterfaces::gnomeName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); },
      nullptr, loop, nullptr);
  g_timeout_add_once(fileManagerHandOver, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); },
                     loop);
  g_main_loop_run(loop);
  g_source_remove_by_user_data(loop);
  g_bus_unwatch_name(watch);
  g_main_loop_unref(loop);
}

}  // namespace

int runPreviewApplication(int argc, char** argv) {
  // Checked here, in the process the user started, so that the message reaches
  // them even when a running instance shows the notes.
  std::vector<char*> notes{argv[0]};
  int status = 0;
  bool newWindow = false;
  bool fileManager = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == ServiceFolders::previewerArgument && argc == 2) {
      fileManager = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      std::fputs(_(usageText), stdout);
      return 0;
    }
    if (argument == "--new-window") {
      newWindow = true;
      continue;
    }
    if (argument.starts_with("-")) return usage();
    if (auto problem = NoteArgument::problem(argument)) {
      std::fprintf(stderr, "Zarnok: %s\n", problem->c_str());
      status = exitBadArgument;
      continue;
    }
    notes.push_back(argv[i]);
  }
  if (notes.size() == 1 && !fileManager) return argc == 1 ? usage() : status;

  // The extension's pipe may close under a write when it dies; that is an
  // answer to handle, not a reason to end.
  signal(SIGPIPE, SIG_IGN);

  // GTK's GL renderer loads a whole graphics driver (over a hundred megabytes of
  // the host's memory) to show what is, since the web view paints without
  // compositing, one still image and a few widgets. A renderer the user chose stays.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  // Before registration starts the primary instance, whose startup looks for the
  // shortcuts window among them.
  PreviewResources::add();
  GtkApplication* application = gtk_application_new(applicationId, G_APPLICATION_HANDLES_OPEN);
  std::optional<PreviewApplication> state;
  state.emplace(application);
  g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer state) {
                     static_cast<PreviewApplication*>(state)->startup();
                   }),
                   &*state);
  g_signal_connect(application, "shutdown", G_CALLBACK(+[](GApplication*, gpointer state) {
                     static_cast<PreviewApplication*>(state)->shutdown();
                   }),
                   &*state);
  g_signal_connect(application, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, int count, char* hint, gpointer state) {
                     const bool newWindow = hint != nullptr && std::string_view(hint) == newWindowHint;
                     static_cast<PreviewApplication*>(state)->open(files, count, newWindow);
                   }),
                   &*state);
  // The primary instance starts with an activation that opens its own notes.
  g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer state) {
                     static_cast<PreviewApplication*>(state)->openPending();
                   }),
                   &*state);

  // Registered by hand, so that the notes can travel with the hint: a later
  // invocation hands them to the running instance and leaves.
  std::vector<GFile*> files;
  for (size_t i = 1; i < notes.size(); ++i) files.push_back(g_file_new_for_commandline_arg(notes[i]));
  GError* error = nullptr;
  int run = 0;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    std::fprintf(stderr, "Zarnok: %s\n", error->message);
    g_error_free(error);
    run = exitBadArgument;
  } else if (g_application_get_is_remote(G_APPLICATION(application)) && fileManager) {
    g_action_group_activate_action(G_ACTION_GROUP(application), fileManagerAction, nullptr);
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      waitForPreviewerName(bus);
    }
    state.reset();
    return 0;
  } else if (g_application_get_is_remote(G_APPLICATION(application))) {
    g_application_open(G_APPLICATION(application), files.data(), static_cast<int>(files.size()),
                       newWindow ? newWindowHint : "");
    // The call is queued on the session bus: it must leave before this process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    // A GtkApplication finalized without having run warns on the terminal that it
    // never unregistered; this process has nothing to unregister and leaves now.
    for (GFile* file : files) g_object_unref(file);
    state.reset();
    return status;
  } else {
    state->setPending(files, newWindow);
    if (fileManager) state->setPendingFileManager();
    files.clear();
    run = g_application_run(G_APPLICATION(application), 1, argv);
  }
  for (GFile* file : files) g_object_unref(file);
  state.reset();
  g_object_unref(application);
  return run != 0 ? run : status;
}
