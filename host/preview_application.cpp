#include "host/preview_application.h"

#include <glib-unix.h>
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
#include <vector>

#include "host/desktop_color_scheme.h"
#include "host/fonts/font_choice.h"
#include "host/fonts/fonts_dialog.h"
#include "host/note_argument.h"
#include "host/preview_engine.h"
#include "host/preview_window.h"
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
constexpr int exitUsage = 2;

std::filesystem::path extensionExecutable() {
  const auto self = executablePath();
  const std::filesystem::path folder = self ? self->parent_path() : std::filesystem::path(".");
  return folder / "../PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook";
}

// The application: the windows, and what they share. Lives from the primary
// instance's startup to its shutdown, on the main thread.
class PreviewApplication final : public PreviewHost {
 public:
  explicit PreviewApplication(GtkApplication* application) : application_(application) {}

  void startup() {
    directory_ = std::make_unique<PrivateDirectory>("zarnok");
    std::filesystem::create_directory(directory_->path() / "replies");
    serve_ = std::make_unique<ServeClient>(extensionExecutable(), directory_->path() / "replies");
    colors_ = std::make_unique<DesktopColorScheme>();
    if (TestHook::enabled()) {
      hook_ = std::make_unique<TestHook>([this](const std::string& line) { command(line); },
                                         [this] { g_application_quit(G_APPLICATION(application_)); });
    }
    // Windows open and ask for their notes at once, but load no page before the
    // content filter is in place (see PreviewWindow::display).
    g_application_hold(G_APPLICATION(application_));
    engine_ = std::make_unique<PreviewEngine>(directory_->path() / "filters", [this](bool ready) {
      if (!ready) {
        g_printerr("Zarnok: previews cannot be shown safely here; giving up.\n");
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

  void shutdown() {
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

  // The command line of the primary instance, once it is registered.
  void openPending() {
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
    for (GList* item = gtk_application_get_windows(application_); item != nullptr; item = item->next) {
      auto* window = static_cast<PreviewWindow*>(g_object_get_data(G_OBJECT(item->data), "zarnok-window"));
      if (window != nullptr) window->show(window->note(), true);
    }
  }
  void report(const nlohmann::json& event) override {
    if (hook_) TestHook::emit(event);
  }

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

  // A test hook command: {"do": "eval" | "key" | "find" | "windows" | "screenshot" | "clipboard" |
  // "extension", ...}.
  void command(const std::string& line) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) return;
    const std::string what = json.value("do", "");
    const int number = json.value("window", 0);
    if (what == "windows") {
      nlohmann::json windows = nlohmann::json::array();
      for (GList* item = gtk_application_get_windows(application_); item != nullptr; item = item->next) {
        auto* window = static_cast<PreviewWindow*>(g_object_get_data(G_OBJECT(item->data), "zarnok-window"));
        if (window == nullptr) continue;
        int width = 0, height = 0;
        gtk_window_get_default_size(window->window(), &width, &height);
        windows.push_back({{"window", window->number()},
                           {"note", window->note().string()},
                           {"title", gtk_window_get_title(window->window())},
                           {"width", gtk_widget_get_width(GTK_WIDGET(window->window()))},
                           {"height", gtk_widget_get_height(GTK_WIDGET(window->window()))},
                           {"zoom", webkit_web_view_get_zoom_level(window->view())},
                           {"searching", window->searching()},
                           {"found", window->foundText()},
                           {"status", window->statusText()},
                           {"message", window->messageText()}});
      }
      report(nlohmann::json{{"event", "windows"}, {"windows", windows}});
    } else if (what == "clipboard") {
      gdk_clipboard_read_text_async(
          gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
          [](GObject* source, GAsyncResult* result, gpointer self) {
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            static_cast<PreviewApplication*>(self)->report(
                nlohmann::json{{"event", "clipboard"}, {"text", text != nullptr ? text : ""}});
            g_free(text);
          },
          this);
    } else if (what == "extension") {
      report(nlohmann::json{{"event", "extension"}, {"pid", serve_->extensionPid()}});
    } else if (PreviewWindow* window = windowNumbered(number)) {
      const int target = window->number();
      if (what == "eval") {
        window->evaluate(json.value("script", ""), [this, target](std::string result) {
          report({{"event", "eval"},
                  {"window", target},
                  {"result", nlohmann::json::parse(result, nullptr, false)}});
        });
      } else if (what == "fonts") {
        // The Fonts dialog, filled in and published as a person would.
        FontChoice choice;
        try {
          for (const auto& [group, list] :
               {std::pair{"global", &choice.global}, std::pair{"editor", &choice.editor},
                std::pair{"code", &choice.code}}) {
            if (json.contains(group)) list->push_back(parseFontRequest(json[group].get<std::string>()));
          }
        } catch (const FontChoiceError& refusal) {
          report(nlohmann::json{{"event", "fonts"}, {"published", false}, {"message", refusal.what()}});
          return;
        }
        for (const auto& file : json.value("files", std::vector<std::string>{}))
          choice.files.emplace_back(file);
        FontsDialog& dialog = window->fontsDialog();
        dialog.choose(choice);
        dialog.publish(json.value("clear", false), [this](bool published, std::string message) {
          report(nlohmann::json{{"event", "fonts"}, {"published", published}, {"message", message}});
        });
      } else if (what == "screenshot") {
        // What the window's page shows now, as WebKit draws it, saved as PNG.
        const std::string path = json.value("path", "");
        struct Shot {
          PreviewApplication* application;
          int window;
          std::string path;
        };
        webkit_web_view_get_snapshot(
            window->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
              GdkTexture* texture =
                  webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
              const bool saved = texture != nullptr && gdk_texture_save_to_png(texture, shot->path.c_str());
              if (texture != nullptr) g_object_unref(texture);
              shot->application->report(nlohmann::json{
                  {"event", "screenshot"}, {"window", shot->window}, {"path", shot->path}, {"saved", saved}});
            },
            new Shot{this, target, path});
      } else if (what == "find") {
        // Typed into the find bar, opened first as Ctrl+F opens it.
        window->run(PreviewCommand::find);
        if (json.contains("text"))
          gtk_editable_set_text(window->searchText(), json.value("text", "").c_str());
        if (json.contains("step")) window->findAgain(json.value("step", 1));
        report({{"event", "find"}, {"window", target}});
      } else if (what == "key") {
        guint keyval = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(json.value("key", "").c_str(), &keyval, &modifiers);
        const bool handled = window->keyPressed(keyval, modifiers);
        report(nlohmann::json{{"event", "key"}, {"window", target}, {"handled", handled}});
      }
    } else {
      report(nlohmann::json{{"event", "error"}, {"message", "no such window"}});
    }
  }

  GtkApplication* application_;
  std::unique_ptr<PrivateDirectory> directory_;
  std::unique_ptr<ServeClient> serve_;
  std::unique_ptr<PreviewEngine> engine_;
  std::unique_ptr<DesktopColorScheme> colors_;
  std::unique_ptr<TestHook> hook_;
  int windowCount_ = 0;
  std::vector<GFile*> pending_;  // the first command line's notes, until the loop runs
  bool pendingNewWindow_ = false;
};

constexpr const char* usageText =
    "usage: Zarnok NOTE.md [MORE.md ...]\n"
    "       Zarnok --new-window NOTE.md [MORE.md ...]\n"
    "       Zarnok fonts [options]   (Zarnok fonts --help tells them)\n"
    "\n"
    "Shows Markdown notes in the preview window that is open already, or in a\n"
    "new one with --new-window. A note that a window shows raises that window.\n";

// The hint an invocation gives the running instance with its notes.
constexpr const char* newWindowHint = "new-window";

int usage() {
  std::fputs(usageText, stderr);
  return exitUsage;
}

}  // namespace

int runPreviewApplication(int argc, char** argv) {
  // Checked here, in the process the user started, so that the message reaches
  // them even when a running instance shows the notes.
  std::vector<char*> notes{argv[0]};
  int status = 0;
  bool newWindow = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(usageText, stdout);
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
  if (notes.size() == 1) return argc == 1 ? usage() : status;

  // The extension's pipe may close under a write when it dies; that is an
  // answer to handle, not a reason to end.
  signal(SIGPIPE, SIG_IGN);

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
  } else if (g_application_get_is_remote(G_APPLICATION(application))) {
    g_application_open(G_APPLICATION(application), files.data(), static_cast<int>(files.size()),
                       newWindow ? newWindowHint : "");
    // The call is queued on the session bus: it must leave before this process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  } else {
    state->setPending(files, newWindow);
    files.clear();
    run = g_application_run(G_APPLICATION(application), 1, argv);
  }
  for (GFile* file : files) g_object_unref(file);
  state.reset();
  g_object_unref(application);
  return run != 0 ? run : status;
}
