/*
 * Lets a test drive the previewer through JSON lines: commands are read from standard input on the
 * GLib main loop and events are written to standard output. TestHook keeps one read pending and
 * passes each line to its command callback; runTestHookCommand parses such a line and runCommand
 * carries it out against the application's windows. Results go to the application's report(), some
 * of them from callbacks that run after the command has returned, so answers may come in another
 * order than their commands. The application has to outlive those callbacks.
 */
#include "host/test_hook.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/fonts/font_choice.h"
#include "host/fonts/fonts_dialog.h"
#include "host/json_text.h"
#include "host/neighbour_prefetch.h"
#include "host/preview_window.h"

namespace {

// The labels of a menu's items, its sections' and submenus' included, in order.
void appendMenuLabels(GMenuModel* menu, nlohmann::json& labels) {
  // A null menu adds nothing, so callers can pass a model they did not check.
  for (int i = 0; menu != nullptr && i < g_menu_model_get_n_items(menu); ++i) {
    char* label = nullptr;
    // The "s" makes the lookup succeed only for a string label; an item without one, such as a
    // plain section, adds no entry but is still searched for links below.
    if (g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
      labels.push_back(label);
      g_free(label);
    }
    // Each item's own label comes first, then its section, then its submenu, which makes the list
    // depth-first: File with a submenu Open, Close, followed by Edit, gives File, Open, Close,
    // Edit.
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      GMenuModel* inner = g_menu_model_get_item_link(menu, i, link);
      if (inner == nullptr) continue;
      appendMenuLabels(inner, labels);
      g_object_unref(inner);
    }
  }
}

}  // namespace

// Only the exact value "1" turns the hook on; unset, empty or "true" leaves it off.
bool TestHook::enabled() {
  const char* value = std::getenv(environmentVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

TestHook::TestHook(std::function<void(const std::string&)> command, std::function<void()> ended)
    : command_(std::move(command)), ended_(std::move(ended)) {
  // FALSE keeps descriptor 0 open when the stream is finalized, since the process and not this
  // object owns it.
  GInputStream* in = g_unix_input_stream_new(STDIN_FILENO, FALSE);
  input_ = g_data_input_stream_new(in);
  // The data stream holds its own reference to the one it wraps, so the local one can go at once.
  g_object_unref(in);
  readNext();
}

TestHook::~TestHook() {
  // The pending read still calls back after this, from the main loop, when the object no longer
  // exists. Cancelling makes it finish with G_IO_ERROR_CANCELLED, which is how the callback knows
  // not to touch its data pointer.
  g_cancellable_cancel(reading_);
  g_clear_object(&reading_);
  g_clear_object(&input_);
}

void TestHook::emit(const nlohmann::json& json) {
  const std::string event = jsonText(json);
  std::fwrite(event.data(), 1, event.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output is block-buffered when it is a pipe; without the flush a test waiting for this
  // event could wait forever.
  std::fflush(stdout);
}

void TestHook::readNext() {
  g_data_input_stream_read_line_async(
      input_, G_PRIORITY_DEFAULT, reading_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        char* line =
            g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, &error);
        // This has to come before `data` is used: after a cancel it points to a destroyed hook.
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the hook is gone
        }
        g_clear_error(&error);
        auto* hook = static_cast<TestHook*>(data);
        // End of input and a read error other than cancellation both arrive as a null line.
        // Neither queues another read, so ended_ is called once.
        if (line == nullptr) {
          hook->ended_();
          return;
        }
        std::string text = line;
        g_free(line);
        // The next read is queued before the command runs, so nothing here needs the hook once the
        // command returns. Its line is delivered by the main loop, not inside this call.
        hook->readNext();
        hook->command_(text);
      },
      this);
}

namespace {

// Number 0, which is also what a command without "window" gets, picks the first window in the
// application's list. Null when there are no windows or none has that number.
PreviewWindow* numbered(TestHookApplication& application, int number) {
  for (PreviewWindow* window : application.previewWindows()) {
    if (number == 0 || window->number() == number) return window;
  }
  return nullptr;
}

// A window, or a popover (a surface of its own), as GTK draws it.
bool saveWindow(GtkWidget* window, const std::string& path) {
  // An unrealized widget has no renderer yet, and the rendering below needs one.
  if (!gtk_widget_get_realized(window)) return false;
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(window), gtk_widget_get_height(window));
  g_object_unref(paintable);
  // This consumes the snapshot, so it is not released separately. The node is null when nothing
  // was drawn, which counts as not saved.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return false;
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, nullptr);
  gsk_render_node_unref(node);
  const bool saved = texture != nullptr && gdk_texture_save_to_png(texture, path.c_str());
  if (texture != nullptr) g_object_unref(texture);
  return saved;
}

// Commands that need no window are matched first, so they also work while none is open; the rest
// go to the window found by numbered(). json.value() gives the default for an absent member but
// throws for one of the wrong type, which runTestHookCommand turns into an error event.
void runCommand(const nlohmann::json& json, TestHookApplication& application) {
  const std::string what = json.value("do", "");
  const int number = json.value("window", 0);
  if (what == "windows") {
    nlohmann::json windows = nlohmann::json::array();
    for (PreviewWindow* window : application.previewWindows()) {
      windows.push_back({{"window", window->number()},
                         {"note", window->note().string()},
                         {"title", gtk_window_get_title(window->window())},
                         {"width", gtk_widget_get_width(GTK_WIDGET(window->window()))},
                         {"height", gtk_widget_get_height(GTK_WIDGET(window->window()))},
                         {"zoom", webkit_web_view_get_zoom_level(window->view())},
                         {"searching", window->searching()},
                         {"shortcuts", window->shortcutsShown()},
                         {"menu", window->menuShown()},
                         {"found", window->foundText()},
                         {"status", window->statusText()},
                         {"message", window->messageText()},
                         {"aheadRunning", window->ahead().running()},
                         {"readyReplies", window->ahead().readyCount()}});
    }
    application.report(nlohmann::json{{"event", "windows"}, {"windows", windows}});
  } else if (what == "clipboard") {
    // The text arrives later from the main loop. A clipboard that is empty or holds no text gives
    // null, reported as an empty string.
    gdk_clipboard_read_text_async(
        gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
          static_cast<TestHookApplication*>(self)->report(
              nlohmann::json{{"event", "clipboard"}, {"text", text != nullptr ? text : ""}});
          g_free(text);
        },
        &application);
  } else if (what == "extension") {
    application.report(nlohmann::json{{"event", "extension"}, {"pid", application.extensionPid()}});
  } else if (PreviewWindow* window = numbered(application, number)) {
    const int target = window->number();
    if (what == "eval") {
      // The callback keeps the window's number rather than its pointer, so the answer does not
      // depend on the window still being there. Parsing is without exceptions because the callback
      // may run outside the try block of runTestHookCommand.
      window->evaluate(json.value("script", ""), [&application, target](std::string result) {
        application.report({{"event", "eval"},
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
          // The contains() check is required: `json` is const, and its operator[] must not be
          // given an absent key. A group left out keeps its list empty.
          if (json.contains(group)) list->push_back(parseFontRequest(json[group].get<std::string>()));
        }
      } catch (const FontChoiceError& refusal) {
        // A refused font request is answered before the dialog is asked for, so nothing is chosen
        // or published from a half-filled choice.
        application.report(
            nlohmann::json{{"event", "fonts"}, {"published", false}, {"message", refusal.what()}});
        return;
      }
      for (const auto& file : json.value("files", std::vector<std::string>{}))
        choice.files.emplace_back(file);
      FontsDialog& dialog = window->fontsDialog();
      dialog.choose(choice);
      dialog.publish(json.value("clear", false), [&application](bool published, std::string message) {
        application.report(
            nlohmann::json{{"event", "fonts"}, {"published", published}, {"message", message}});
      });
    } else if (what == "menu") {
      // The window's main menu, opened as its button opens it.
      window->showMenu();
      nlohmann::json labels = nlohmann::json::array();
      // A missing popover, or one not built from a menu model, gives an empty list, and the event
      // is still sent.
      if (GtkWidget* popover = window->menuPopover(); popover != nullptr && GTK_IS_POPOVER_MENU(popover)) {
        appendMenuLabels(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover)), labels);
      }
      application.report({{"event", "menu"}, {"window", target}, {"labels", labels}});
    } else if (what == "screenshot" && json.value("part", "") != "") {
      // The window's shortcuts window or its open main menu, each a surface of its own.
      const std::string path = json.value("path", "");
      // "menu" picks the popover and any other non-empty part the shortcuts window. Null for
      // either is reported as not saved.
      GtkWidget* part = json.value("part", "") == "menu" ? window->menuPopover() : window->shortcutsWindow();
      const bool saved = part != nullptr && saveWindow(part, path);
      application.report({{"event", "screenshot"}, {"window", target}, {"path", path}, {"saved", saved}});
    } else if (what == "screenshot" && json.value("whole", false)) {
      // The whole window as GTK draws it (find bar, status line, messages).
      const std::string path = json.value("path", "");
      const bool saved = saveWindow(GTK_WIDGET(window->window()), path);
      application.report({{"event", "screenshot"}, {"window", target}, {"path", path}, {"saved", saved}});
    } else if (what == "screenshot") {
      // What the window's page shows now, as WebKit draws it, saved as PNG.
      const std::string path = json.value("path", "");
      // Carries what the answer needs through the C callback's single pointer; the callback takes
      // ownership and frees it on return.
      struct Shot {
        TestHookApplication* application;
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
          new Shot{&application, target, path});
    } else if (what == "find") {
      // Typed into the find bar, opened first as Ctrl+F opens it.
      window->run(PreviewCommand::find);
      // Testing for presence lets "text": "" clear the field, while leaving it out keeps the
      // current search. The text is set before any step, so one command can do both. The answer
      // carries no result; the "found" member of the windows event shows it.
      if (json.contains("text")) gtk_editable_set_text(window->searchText(), json.value("text", "").c_str());
      if (json.contains("step")) window->findAgain(json.value("step", 1));
      application.report({{"event", "find"}, {"window", target}});
    } else if (what == "page-menu") {
      // The page's context menu as a right click opened it (WebKit shows it as
      // a popover of the view): what it says, then closed. Empty while none is open.
      nlohmann::json labels = nlohmann::json::array();
      for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window->view())); child != nullptr;
           child = gtk_widget_get_next_sibling(child)) {
        // The view may have other children, and a menu already closed may still be among them, so
        // only visible popover menus count.
        if (!GTK_IS_POPOVER_MENU(child) || !gtk_widget_get_visible(child)) continue;
        appendMenuLabels(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(child)), labels);
        gtk_popover_popdown(GTK_POPOVER(child));
      }
      application.report({{"event", "page-menu"}, {"window", target}, {"labels", labels}});
    } else if (what == "print") {
      // As "Print to File" in the print dialog does, without the dialog: a PDF
      // of the page with its print styles.
      GtkPrintSettings* settings = gtk_print_settings_new();
      gtk_print_settings_set_printer(settings, "Print to File");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      // The conversion needs an absolute path and gives null for a relative one.
      char* uri = g_filename_to_uri(json.value("path", "").c_str(), nullptr, nullptr);
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri != nullptr ? uri : "");
      g_free(uri);
      WebKitPrintOperation* print = webkit_print_operation_new(window->view());
      webkit_print_operation_set_print_settings(print, settings);
      g_object_unref(settings);
      // The operation has to live until printing has finished, so its only reference here is
      // released in this handler and not after the print call.
      g_signal_connect(print, "finished", G_CALLBACK(+[](WebKitPrintOperation* print, gpointer application) {
                         static_cast<TestHookApplication*>(application)->report({{"event", "printed"}});
                         g_object_unref(print);
                       }),
                       &application);
      webkit_print_operation_print(print);
    } else if (what == "hold") {
      // One command sets one kind of hold: when "replyReads" is present, "scrollReads" is ignored.
      // A member given as false releases its hold.
      if (json.contains("replyReads")) {
        window->holdReplyReads(json.value("replyReads", false));
      } else {
        window->holdScrollReads(json.value("scrollReads", false));
      }
      application.report({{"event", "hold"}, {"window", target}});
    } else if (what == "key") {
      guint keyval = 0;
      GdkModifierType modifiers{};
      // Takes GTK's accelerator syntax: "<Control>f" gives the key f with the Control modifier.
      // Text it cannot parse gives key 0 and no modifiers.
      gtk_accelerator_parse(json.value("key", "").c_str(), &keyval, &modifiers);
      // The window's own keys, then the accelerators of its actions.
      const bool handled = window->keyPressed(keyval, modifiers) || window->pressAccelerator(keyval, modifiers);
      application.report(nlohmann::json{{"event", "key"}, {"window", target}, {"handled", handled}});
    }
  } else {
    application.report(nlohmann::json{{"event", "error"}, {"message", "no such window"}});
  }
}

}  // namespace

void runTestHookCommand(const std::string& line, TestHookApplication& application) {
  const auto json = nlohmann::json::parse(line, nullptr, false);
  // Text that is not JSON, or is JSON but no object, is dropped without an answer.
  if (!json.is_object()) return;
  // A member of the wrong type ({"do": 5}) is the test's mistake, answered as
  // such: it must not end the previewer it drives.
  try {
    runCommand(json, application);
  } catch (const nlohmann::json::exception& error) {
    application.report(nlohmann::json{{"event", "error"}, {"message", error.what()}});
  }
}
