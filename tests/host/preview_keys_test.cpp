#include "host/preview_keys.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

TEST(PreviewKeys, KeysMeanWhatAQuickPreviewerTaughtPeople) {
  constexpr unsigned none = 0, shift = 1u << 0, capsLock = 1u << 1, control = PreviewKeys::control,
                     alt = 1u << 3, superKey = 1u << 26;
  struct Case {
    unsigned keyval;
    unsigned modifiers;
    std::optional<PreviewCommand> command;
  };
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
      {GDK_KEY_f, control, PreviewCommand::find},
      {GDK_KEY_F, control | capsLock, PreviewCommand::find},
      {GDK_KEY_plus, control | shift, PreviewCommand::zoomIn},
      {GDK_KEY_equal, control, PreviewCommand::zoomIn},
      {GDK_KEY_KP_Add, control, PreviewCommand::zoomIn},
      {GDK_KEY_minus, control, PreviewCommand::zoomOut},
      {GDK_KEY_0, control, PreviewCommand::zoomReset},
      {GDK_KEY_c, control, PreviewCommand::copy},
      {GDK_KEY_comma, control, PreviewCommand::fonts},
      {GDK_KEY_p, control, PreviewCommand::print},
      {GDK_KEY_a, control, PreviewCommand::selectAll},
      {GDK_KEY_Right, shift, PreviewCommand::nextNote},
      // Keys that belong to the page or to the desktop.
      {GDK_KEY_f, none, std::nullopt},
      {GDK_KEY_c, none, std::nullopt},
      {GDK_KEY_plus, none, std::nullopt},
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

TEST(PreviewKeys, ShortcutsWorkOnLayoutsWhoseLettersAreNotLatin) {
  constexpr unsigned none = 0, control = PreviewKeys::control;
  struct Case {
    unsigned keyval;
    unsigned modifiers;
    std::vector<unsigned> sameKey;  // the key on the first level of each layout
    std::optional<PreviewCommand> command;
  };
  const Case cases[] = {
      // Russian and Greek layouts beside an English one: the keys of F, C and comma.
      {GDK_KEY_Cyrillic_a, control, {GDK_KEY_Cyrillic_a, GDK_KEY_f}, PreviewCommand::find},
      {GDK_KEY_Cyrillic_es, control, {GDK_KEY_Cyrillic_es, GDK_KEY_c}, PreviewCommand::copy},
      {GDK_KEY_Cyrillic_be, control, {GDK_KEY_Cyrillic_be, GDK_KEY_comma}, PreviewCommand::fonts},
      {GDK_KEY_Cyrillic_ze, control, {GDK_KEY_Cyrillic_ze, GDK_KEY_p}, PreviewCommand::print},
      {GDK_KEY_Greek_phi, control, {GDK_KEY_f, GDK_KEY_Greek_phi}, PreviewCommand::find},
      {GDK_KEY_Cyrillic_a, control, {GDK_KEY_f, GDK_KEY_c}, PreviewCommand::find},
      // A bound key stays itself; a letter typed is no command; a Latin layout
      // answers for itself; a key of no other layout means nothing.
      {GDK_KEY_minus, control, {GDK_KEY_minus}, PreviewCommand::zoomOut},
      {GDK_KEY_Cyrillic_a, none, {GDK_KEY_f}, std::nullopt},
      {GDK_KEY_x, control, {GDK_KEY_x, GDK_KEY_c}, std::nullopt},
      {GDK_KEY_F5, control, {GDK_KEY_c}, std::nullopt},
      {GDK_KEY_Cyrillic_a, control, {GDK_KEY_Cyrillic_a}, std::nullopt},
      {GDK_KEY_Cyrillic_a, control, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewKeys::commandFor(c.keyval, c.modifiers, c.sameKey), c.command)
        << std::hex << c.keyval << " " << c.modifiers;
  }
}
