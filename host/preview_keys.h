#pragma once

#include <optional>
#include <span>

// The keys of the preview window, as a table from a key and its modifiers to a
// command; the window's key handler and the test hook both go through it.
enum class PreviewCommand {
  close,         // Space, Escape
  previousNote,  // Left
  nextNote,      // Right
  scrollUp,      // Up
  scrollDown,    // Down
  pageUp,        // Page Up
  pageDown,      // Page Down
  scrollTop,     // Home
  scrollBottom,  // End
  find,          // Ctrl+F
  zoomIn,        // Ctrl+plus, Ctrl+equal (plus without Shift), keypad plus
  zoomOut,       // Ctrl+minus, keypad minus
  zoomReset,     // Ctrl+0, keypad 0
  copy,          // Ctrl+C
  fonts,         // Ctrl+comma: the Fonts dialog
  print,         // Ctrl+P: GTK's print dialog
  selectAll,     // Ctrl+A
};

namespace PreviewKeys {

// The modifiers that matter; any other modifier (Alt, Super) makes a key mean
// nothing here. Shift is ignored: plus needs it on most layouts.
inline constexpr unsigned control = 1u << 2;  // GDK_CONTROL_MASK

// The command of GDK key value `keyval` with modifier state `modifiers` (GDK's
// mask bits), or nothing: the key then goes on to the page or the find bar.
std::optional<PreviewCommand> commandFor(unsigned keyval, unsigned modifiers);

// The same for a key of a layout whose letters are not Latin (Cyrillic, Greek),
// where Ctrl+F gives Ctrl+Cyrillic_a: `sameKey` holds what the same physical key
// gives on the first level of each of the user's layouts. A key value that is
// bound, or is no letter of another script, decides alone; otherwise the key's
// first Latin value decides, as GTK's own shortcuts fall back to the keycode.
std::optional<PreviewCommand> commandFor(unsigned keyval, unsigned modifiers,
                                         std::span<const unsigned> sameKey);

}  // namespace PreviewKeys
