#pragma once

#include <optional>
#include <span>

// The window's commands, and the keys of it that are no accelerators: keys
// without Control, which must stay the find bar's while it has the focus, where
// GTK's application accelerators would take them first. The commands with
// Control are GTK actions (PreviewActions) whose accelerators GTK matches.
enum class PreviewCommand {
  close,         // Space, Escape; Ctrl+W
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

// Any modifier but Shift and Caps Lock (Control, Alt, Super) makes a key mean
// nothing here: with Control it is an accelerator's or the page's.
inline constexpr unsigned control = 1u << 2;  // GDK_CONTROL_MASK

// The command of GDK key value `keyval` with modifier state `modifiers` (GDK's
// mask bits), or nothing: the key then goes on to the accelerators, the page
// or the find bar. These keys are the same on every layout.
std::optional<PreviewCommand> commandFor(unsigned keyval, unsigned modifiers);

// GTK matches accelerators by what a key types in the first of the user's
// layouts only, so where that layout has no Latin letters (Russian first,
// English second) Ctrl+F types Ctrl+А and nothing runs. Given the key value
// typed and `sameKey`, what the same physical key types in each layout, this is
// the Latin key value to match the accelerators with instead, or nothing when
// `keyval` is already Latin (or a function key) or no layout gives a Latin one.
std::optional<unsigned> latinTwin(unsigned keyval, std::span<const unsigned> sameKey);

}  // namespace PreviewKeys
