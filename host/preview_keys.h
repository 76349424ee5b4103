#pragma once

#include <optional>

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
};

namespace PreviewKeys {

// The modifiers that matter; any other modifier (Alt, Super) makes a key mean
// nothing here. Shift is ignored: plus needs it on most layouts.
inline constexpr unsigned control = 1u << 2;  // GDK_CONTROL_MASK

// The command of GDK key value `keyval` with modifier state `modifiers` (GDK's
// mask bits), or nothing: the key then goes on to the page or the find bar.
std::optional<PreviewCommand> commandFor(unsigned keyval, unsigned modifiers);

}  // namespace PreviewKeys
