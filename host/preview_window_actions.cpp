/*
 * Turns keys, menu choices and GTK actions into PreviewCommand values, which run() carries out on
 * the window and its web view. An accelerator or menu item activates a "win." action, and
 * activated() reports it, lets the find bar claim Copy and Select All, then calls run().
 * keyPressed() takes a shorter path straight to run(), and uses the actions only when a Ctrl
 * combination has to be matched through another keyboard layout. addActions() must have filled the
 * window's action map before fillMenu() or pressAccelerator() looks names up in it. Since run()
 * may delete the window object, callers touch no member after it.
 */
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "host/fonts/fonts_dialog.h"
#include "host/preview_actions.h"
#include "host/preview_window.h"
#include "host/preview_window_widget.h"
#include "host/print_target.h"

// The window's actions ("win.find", "win.print", ...), the accelerators GTK
// matches for them, the keys the window matches itself, and the page's menu.

namespace {

// Zooming multiplies or divides by this factor, so one step in and one step out cancel: 1.0, 1.1,
// 1.0.
constexpr double zoomStep = 1.1;
constexpr double smallestZoom = 0.3, largestZoom = 5.0;
constexpr double lineScroll = 48;  // CSS pixels for Up and Down

// Of WebKit's own menu, only what reads the page: no reload, no navigation, no
// opening links or images in windows the host does not have. WebKit offers Copy
// only while text is selected. Its Copy Link would copy the page's internal
// address; the window adds its own.
void keepPreviewItems(WebKitContextMenu* menu) {
  // Removing an entry changes the menu's own list, so the walk goes over a shallow copy. Only the
  // list nodes are copied; the entries still belong to the menu.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        break;
      default:
        // Separators and submenus land here too, so whatever the window adds itself must be
        // appended after this pass.
        webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
}

// A menu item of the page that runs the window's action `name`.
WebKitContextMenuItem* actionItem(GtkWindow* window, const char* name, const char* label,
                                  GVariant* parameter = nullptr) {
  // The returned action is borrowed from the window, so there is nothing to release here. The name
  // is the bare one, "print" and not "win.print", and must be in the window's action map.
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name);
  return webkit_context_menu_item_new_from_gaction(action, label, parameter);
}

}  // namespace

void PreviewWindow::setAccelerators(GtkApplication* application) {
  for (const auto& action : PreviewActions::all()) {
    // GTK expects a null-terminated array, so the pointers are copied to make room for the
    // terminator. An action with no accelerators yields just the null, which clears any set for it
    // before.
    std::vector<const char*> accelerators(action.accelerators.begin(), action.accelerators.end());
    accelerators.push_back(nullptr);
    const std::string name = std::string("win.") + action.name;
    gtk_application_set_accels_for_action(application, name.c_str(), accelerators.data());
  }
}

void PreviewWindow::addActions() {
  // The plus sign turns the captureless lambda into a plain function pointer, as G_CALLBACK needs;
  // the window object travels as the user data instead.
  auto activate = +[](GSimpleAction* action, GVariant* parameter, gpointer self) {
    static_cast<PreviewWindow*>(self)->activated(g_action_get_name(G_ACTION(action)), parameter);
  };
  for (const auto& entry : PreviewActions::all()) {
    GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(activate), this);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action));
    // The map holds its own reference, so the one from creation is dropped.
    g_object_unref(action);
  }
  // Kept apart from the table's actions because it takes a string, the text to copy. The declared
  // type lets activated() read the parameter as a string.
  GSimpleAction* copyLink = g_simple_action_new(PreviewActions::copyLink, G_VARIANT_TYPE_STRING);
  g_signal_connect(copyLink, "activate", G_CALLBACK(activate), this);
  g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(copyLink));
  g_object_unref(copyLink);
}

void PreviewWindow::activated(const char* name, GVariant* parameter) {
  // Reported before anything runs, because the close command deletes this object and its number
  // with it.
  host_.report(nlohmann::json{{"event", "action"}, {"window", number_}, {"action", name}});
  if (std::string_view(name) == PreviewActions::copyLink) {
    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(window_)), g_variant_get_string(parameter, nullptr));
    return;
  }
  const auto* action = PreviewActions::named(name);
  if (action == nullptr) return;
  // A true result means the find bar has the focus and the command is finished; otherwise it falls
  // through to run() and acts on the page.
  if (action->command == PreviewCommand::copy && editFindBar("clipboard.copy")) return;
  if (action->command == PreviewCommand::selectAll && editFindBar("selection.select-all")) return;
  run(action->command);
}

bool PreviewWindow::editFindBar(const char* action) {
  // GTK matches the accelerators before the focused widget sees the key: Ctrl+C
  // and Ctrl+A typed in the find bar are its text's.
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
  // The focus sits on a widget nested inside the search entry, so ancestry is tested, not equality
  // with the entry.
  if (focus == nullptr || !gtk_widget_is_ancestor(focus, GTK_WIDGET(searchBar_))) return false;
  // The result is ignored: with the focus in the find bar the page must not be copied or selected
  // instead, even if nothing happens here.
  gtk_widget_activate_action(focus, action, nullptr);
  return true;
}

bool PreviewWindow::keyPressed(unsigned keyval, unsigned modifiers, unsigned keycode) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
  if (focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(searchBar_))) return false;
  // Drops state bits such as Caps Lock that would keep a key from matching its binding.
  const unsigned meaningful = modifiers & gtk_accelerator_get_default_mod_mask();
  if (const auto command = PreviewKeys::commandFor(keyval, meaningful)) {
    run(*command);
    return true;
  }
  // Only Ctrl combinations are tried in other layouts, and a keycode of 0, the default, names no
  // physical key to look up.
  if ((meaningful & GDK_CONTROL_MASK) == 0 || keycode == 0) return false;
  // What the same key types at its first level in each of the user's layouts.
  std::vector<unsigned> sameKey;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  int count = 0;
  if (gdk_display_map_keycode(gtk_widget_get_display(GTK_WIDGET(window_)), keycode, &keys, &keyvals, &count)) {
    for (int i = 0; i < count; ++i) {
      // Level 0 is the key without Shift. With US and Russian layouts, the C key contributes both
      // "c" and the Cyrillic letter es, so a Latin equivalent can be found for the latter.
      if (keys[i].level == 0) sameKey.push_back(keyvals[i]);
    }
    g_free(keys);
    g_free(keyvals);
  }
  const auto latin = PreviewKeys::latinTwin(keyval, sameKey);
  return latin && pressAccelerator(*latin, meaningful);
}

bool PreviewWindow::pressAccelerator(unsigned keyval, unsigned modifiers) {
  char* accelerator = gtk_accelerator_name(keyval, static_cast<GdkModifierType>(modifiers));
  // Gives the detailed names of the application's actions bound to this key, as a null-terminated
  // array that is freed below.
  char** names = gtk_application_get_actions_for_accel(host_.application(), accelerator);
  g_free(accelerator);
  bool ran = false;
  // Each runs on the window that has it, as GTK's shortcut does.
  for (char** name = names; *name != nullptr; ++name) {
    const std::string_view detailed(*name);
    // Other scopes such as "app." are skipped. The prefix is four characters long, so "win.find"
    // becomes "find", the form the window's action group knows.
    if (!detailed.starts_with("win.")) continue;
    const std::string plain(detailed.substr(4));
    if (g_action_group_has_action(G_ACTION_GROUP(window_), plain.c_str())) {
      g_action_group_activate_action(G_ACTION_GROUP(window_), plain.c_str(), nullptr);
      ran = true;
      break;  // the window may be gone
    }
  }
  g_strfreev(names);
  return ran;
}

void PreviewWindow::run(PreviewCommand command) {
  switch (command) {
    case PreviewCommand::close:
      gtk_window_destroy(window_);  // deletes this
      return;
    case PreviewCommand::previousNote:
    case PreviewCommand::nextNote:
      step(command == PreviewCommand::nextNote ? 1 : -1);
      return;
    case PreviewCommand::scrollUp:
      scroll(("window.scrollBy(0, -" + std::to_string(lineScroll) + ")").c_str());
      return;
    case PreviewCommand::scrollDown:
      scroll(("window.scrollBy(0, " + std::to_string(lineScroll) + ")").c_str());
      return;
    case PreviewCommand::pageUp:
      // Moves nine tenths of the visible height, so some text stays in view: a view 800 pixels
      // high moves 720 and keeps 80.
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
      // The bar is revealed first so that the entry can take the focus. When it is already open,
      // this just brings the focus back.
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
      // Seventeen steps in from 1.0 would give about 5.05, which is held at 5.0. A step out then
      // gives about 4.55, not the 4.59 passed on the way up.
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
      // This is null when the user has no such folder configured, and a configured one may not
      // exist. Either way PrintTarget gets no documents folder, just the home directory. The
      // error_code overload keeps a failed check from throwing.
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
      // The print operation keeps its own reference to the settings.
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
  // The link text is worked out now and stored in the item as the action's parameter, so choosing
  // it later does not depend on the hit test result.
  if (uri != nullptr) {
    // The link as a person uses it: a note's path, a web address as written.
    webkit_context_menu_append(menu, actionItem(window_, PreviewActions::copyLink, _("Copy Link"),
                                                g_variant_new_string(linkText(uri).c_str())));
  }
  // WebKit's own Select All survives the filtering when it was offered, so the window's item is
  // added only when it is absent and the menu never shows two.
  bool hasSelectAll = false;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    if (webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)) ==
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)
      hasSelectAll = true;
  }
  if (!hasSelectAll) webkit_context_menu_append(menu, actionItem(window_, "select-all", _("Select All")));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, actionItem(window_, "print", _("Print…")));
  webkit_context_menu_append(menu, actionItem(window_, "fonts", _("Fonts…")));
}

GtkWidget* PreviewWindow::shortcutsWindow() const {
  // Null until a help overlay has been set on the window, which shortcutsShown() checks for.
  return GTK_WIDGET(gtk_application_window_get_help_overlay(GTK_APPLICATION_WINDOW(window_)));
}

bool PreviewWindow::shortcutsShown() const {
  GtkWidget* shortcuts = shortcutsWindow();
  return shortcuts != nullptr && gtk_widget_get_visible(shortcuts);
}

GtkWidget* PreviewWindow::menuPopover() const {
  return GTK_WIDGET(gtk_menu_button_get_popover(ZARNOK_PREVIEW_WINDOW(window_)->menu_button));
}

bool PreviewWindow::menuShown() const {
  GtkWidget* popover = menuPopover();
  return popover != nullptr && gtk_widget_get_visible(popover);
}

void PreviewWindow::showMenu() { gtk_menu_button_popup(ZARNOK_PREVIEW_WINDOW(window_)->menu_button); }
