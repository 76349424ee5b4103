/*
 * Checks which preview command a key press leads to, along two separate routes. Plain keys go
 * through PreviewKeys::commandFor, while keys with Control are looked up among the accelerator
 * strings of PreviewActions, which the helper here parses and compares with GTK's own functions. A
 * last table covers PreviewKeys::latinTwin, which picks a Latin key value for a key typed on
 * another layout. Each test walks a table of cases and prints the failing key or case name with
 * the mismatch.
 */
#include "host/preview_keys.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "host/preview_actions.h"

TEST(PreviewKeys, KeysMeanWhatAQuickPreviewerTaughtPeople) {
  // Apart from Control, the modifiers are spelled out as the bits GDK uses in its modifier state,
  // since commandFor takes a plain unsigned mask.
  constexpr unsigned none = 0, shift = 1u << 0, capsLock = 1u << 1, control = PreviewKeys::control,
                     alt = 1u << 3, superKey = 1u << 26;
  struct Case {
    unsigned keyval;
    unsigned modifiers;
    // Empty means commandFor claims nothing for this key.
    std::optional<PreviewCommand> command;
  };
  // Shift and Caps Lock leave a key's meaning alone, while Control, Alt and Super take it away:
  // Right with Shift is still nextNote, but Right with Control gives no command.
  const Case cases[] = {
      {GDK_KEY_space, none, PreviewCommand::close},
      {GDK_KEY_Escape, none, PreviewCommand::close},
      {GDK_KEY_Left, none, PreviewCommand::previousNote},
      {GDK_KEY_Right, none, PreviewCommand::nextNote},
      {GDK_KEY_Up, none, PreviewCommand::scrollUp},
      {GDK_KEY_Down, none, PreviewCommand::scrollDown},
      {GDK_KEY_Page_Up, none, PreviewCommand::pageUp},
      {GDK_KEY_Page_Down, none, PreviewCommand::pageDown},
      {GDK_KEY_Home, none, PreviewCommand::scrollTop},
      {GDK_KEY_End, none, PreviewCommand::scrollBottom},
      {GDK_KEY_KP_End, none, PreviewCommand::scrollBottom},
      {GDK_KEY_Right, shift, PreviewCommand::nextNote},
      {GDK_KEY_Escape, capsLock, PreviewCommand::close},
      // Keys that belong to the page or to the desktop, and the accelerators,
      // which GTK matches (see the next test).
      {GDK_KEY_f, none, std::nullopt},
      {GDK_KEY_c, none, std::nullopt},
      {GDK_KEY_plus, none, std::nullopt},
      {GDK_KEY_f, control, std::nullopt},
      {GDK_KEY_space, control, std::nullopt},
      {GDK_KEY_Right, control, std::nullopt},
      {GDK_KEY_Left, alt, std::nullopt},
      {GDK_KEY_c, control | alt, std::nullopt},
      {GDK_KEY_Escape, superKey, std::nullopt},
      {GDK_KEY_Tab, none, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewKeys::commandFor(c.keyval, c.modifiers), c.command)
        << std::hex << c.keyval << " " << c.modifiers;
  }
}

namespace {

// The command GTK runs for a key with Control: the action one of whose
// accelerators is that key, as GTK compares them (letters in either case).
std::optional<PreviewCommand> acceleratorCommand(unsigned keyval, unsigned modifiers) {
  // The first match in the order of all() wins, so an accelerator given to two actions would show
  // up here as the earlier one's command.
  for (const auto& action : PreviewActions::all()) {
    for (const char* accelerator : action.accelerators) {
      guint key = 0;
      GdkModifierType mask{};
      // An accelerator string GTK cannot parse fails the test by its own text, instead of only
      // looking like a missing shortcut.
      EXPECT_TRUE(gtk_accelerator_parse(accelerator, &key, &mask)) << accelerator;
      // Letters are folded to lower case, but the modifiers must be equal: an accelerator that
      // also needs Shift does not match Control alone.
      if (gdk_keyval_to_lower(key) == gdk_keyval_to_lower(keyval) && mask == modifiers) return action.command;
    }
  }
  return std::nullopt;
}

}  // namespace

TEST(PreviewKeys, CommandsWithControlAreTheActionsAccelerators) {
  constexpr unsigned control = GDK_CONTROL_MASK;
  struct Case {
    unsigned keyval;
    std::optional<PreviewCommand> command;
  };
  // Folding case joins f and F only. Plus, equal and the keypad's plus are three different key
  // values, so zoomIn needs an accelerator for each of them.
  const Case cases[] = {
      {GDK_KEY_f, PreviewCommand::find},          {GDK_KEY_F, PreviewCommand::find},
      {GDK_KEY_plus, PreviewCommand::zoomIn},     {GDK_KEY_equal, PreviewCommand::zoomIn},
      {GDK_KEY_KP_Add, PreviewCommand::zoomIn},   {GDK_KEY_minus, PreviewCommand::zoomOut},
      {GDK_KEY_KP_Subtract, PreviewCommand::zoomOut}, {GDK_KEY_0, PreviewCommand::zoomReset},
      {GDK_KEY_KP_0, PreviewCommand::zoomReset},  {GDK_KEY_c, PreviewCommand::copy},
      {GDK_KEY_comma, PreviewCommand::fonts},     {GDK_KEY_p, PreviewCommand::print},
      {GDK_KEY_a, PreviewCommand::selectAll},     {GDK_KEY_w, PreviewCommand::close},
      {GDK_KEY_x, std::nullopt},                  {GDK_KEY_space, std::nullopt},
      {GDK_KEY_Right, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceleratorCommand(c.keyval, control), c.command) << std::hex << c.keyval;
  }
  // Each action is named once and found by its name and its command.
  for (const auto& action : PreviewActions::all()) {
    // Addresses are compared, so both lookups must return pointers into the very list all() walks;
    // a copy would fail, and so would a second action with the same name or command.
    EXPECT_EQ(PreviewActions::named(action.name), &action) << action.name;
    EXPECT_EQ(PreviewActions::of(action.command), &action) << action.name;
  }
  EXPECT_EQ(PreviewActions::named("no-such-action"), nullptr);
}

TEST(PreviewKeys, AShortcutTypedOnALayoutWithoutLatinLettersFindsItsLatinKey) {
  struct Case {
    const char* what;
    unsigned keyval;
    std::vector<unsigned> sameKey;  // the key's first level in each layout
    // Empty when the typed key should be left as it is.
    std::optional<unsigned> latin;
  };
  // In the first case the key gives Cyrillic_a in one layout and f in the next, so f is the
  // answer. The twin need not be a letter: Cyrillic_be yields the comma. When the typed key is
  // already Latin, the other layouts do not matter.
  const Case cases[] = {
      {"Cyrillic first, Latin second", GDK_KEY_Cyrillic_a, {GDK_KEY_Cyrillic_a, GDK_KEY_f}, GDK_KEY_f},
      {"Greek first", GDK_KEY_Greek_pi, {GDK_KEY_Greek_pi, GDK_KEY_p}, GDK_KEY_p},
      {"Cyrillic period on the comma key", GDK_KEY_Cyrillic_be, {GDK_KEY_Cyrillic_be, GDK_KEY_comma}, GDK_KEY_comma},
      {"already Latin: GTK's own", GDK_KEY_f, {GDK_KEY_f, GDK_KEY_Cyrillic_a}, std::nullopt},
      {"a function key is the same everywhere", GDK_KEY_F10, {GDK_KEY_F10}, std::nullopt},
      {"no layout with Latin letters", GDK_KEY_Cyrillic_a, {GDK_KEY_Cyrillic_a, GDK_KEY_Greek_alpha}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewKeys::latinTwin(c.keyval, c.sameKey), c.latin) << c.what;
  }
}
