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
        report(nlohmann::json{{"event", "ready"}, {"pid", static_cast<int>(getpid())}}.dump());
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

  void open(GFile** files, int count) {
    for (int i = 0; i < count; ++i) {
      char* path = g_file_get_path(files[i]);
      if (path == nullptr) continue;
      const std::filesystem::path note = std::filesystem::path(path).lexically_normal();
      g_free(path);
      openNote(note);
    }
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
  void report(const std::string& event) override {
    if (hook_) TestHook::emit(event);
  }

 private:
  void openNote(const std::filesystem::path& note) {
    PreviewWindow* window = PreviewWindow::open(*this, note);
    gtk_window_present(window->window());
  }

  PreviewWindow* windowNumbered(int number) {
    for (GList* item = gtk_application_get_windows(application_); item != nullptr; item = item->next) {
      auto* window = static_cast<PreviewWindow*>(g_object_get_data(G_OBJECT(item->data), "zarnok-window"));
      if (window != nullptr && (number == 0 || window->number() == number)) return window;
    }
    return nullptr;
  }

  // A test hook command: {"do": "eval" | "key" | "windows" | "screenshot" | "clipboard" | "extension", ...}.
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
                           {"searching", window->searching()}});
      }
      report(nlohmann::json{{"event", "windows"}, {"windows", windows}}.dump());
    } else if (what == "clipboard") {
      gdk_clipboard_read_text_async(
          gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
          [](GObject* source, GAsyncResult* result, gpointer self) {
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            static_cast<PreviewApplication*>(self)->report(
                nlohmann::json{{"event", "clipboard"}, {"text", text != nullptr ? text : ""}}.dump());
            g_free(text);
          },
          this);
    } else if (what == "extension") {
      report(nlohmann::json{{"event", "extension"}, {"pid", serve_->extensionPid()}}.dump());
    } else if (PreviewWindow* window = windowNumbered(number)) {
      const int target = window->number();
      if (what == "eval") {
        window->evaluate(json.value("script", ""), [this, target](std::string result) {
          report("{\"event\":\"eval\",\"window\":" + std::to_string(target) + ",\"result\":" + result + "}");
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
          report(
              nlohmann::json{{"event", "fonts"}, {"published", false}, {"message", refusal.what()}}.dump());
          return;
        }
        for (const auto& file : json.value("files", std::vector<std::string>{}))
          choice.files.emplace_back(file);
        FontsDialog& dialog = window->fontsDialog();
        dialog.choose(choice);
        dialog.publish(json.value("clear", false), [this](bool published, std::string message) {
          report(nlohmann::json{{"event", "fonts"}, {"published", published}, {"message", message}}.dump());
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
                  {"event", "screenshot"},
                  {"window", shot->window},
                  {"path", shot->path},
                  {"saved", saved}}.dump());
            },
            new Shot{this, target, path});
      } else if (what == "key") {
        guint keyval = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(json.value("key", "").c_str(), &keyval, &modifiers);
        const bool handled = window->keyPressed(keyval, modifiers);
        report(nlohmann::json{{"event", "key"}, {"window", target}, {"handled", handled}}.dump());
      }
    } else {
      report(nlohmann::json{{"event", "error"}, {"message", "no such window"}}.dump());
    }
  }

  GtkApplication* application_;
  std::unique_ptr<PrivateDirectory> directory_;
  std::unique_ptr<ServeClient> serve_;
  std::unique_ptr<PreviewEngine> engine_;
  std::unique_ptr<DesktopColorScheme> colors_;
  std::unique_ptr<TestHook> hook_;
  int windowCount_ = 0;
};

int usage() {
  std::fputs("usage: Zarnok NOTE.md [MORE.md ...]\n       Zarnok fonts [options]\n", stderr);
  return exitUsage;
}

}  // namespace

int runPreviewApplication(int argc, char** argv) {
  // Checked here, in the process the user started, so that the message reaches
  // them even when a running instance shows the notes.
  std::vector<char*> notes{argv[0]};
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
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
                   G_CALLBACK(+[](GApplication*, GFile** files, int count, char*, gpointer state) {
                     static_cast<PreviewApplication*>(state)->open(files, count);
                   }),
                   &*state);
  const int run = g_application_run(G_APPLICATION(application), static_cast<int>(notes.size()), notes.data());
  state.reset();
  g_object_unref(application);
  return run != 0 ? run : status;
}
