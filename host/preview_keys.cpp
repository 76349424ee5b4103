#include "host/preview_keys.h"

#include <gdk/gdkkeysyms.h>

namespace PreviewKeys {

namespace {

// Shift and Caps Lock are ignored; these change what a key means.
constexpr unsigned alt = 1u << 3;        // GDK_ALT_MASK
constexpr unsigned superKey = 1u << 26;  // GDK_SUPER_MASK
constexpr unsigned hyper = 1u << 27;     // GDK_HYPER_MASK
constexpr unsigned meta = 1u << 28;      // GDK_META_MASK

struct Binding {
  unsigned keyval;
  bool withControl;
  PreviewCommand command;
};

constexpr Binding bindings[] = {
    {GDK_KEY_space, false, PreviewCommand::close},
    {GDK_KEY_Escape, false, PreviewCommand::close},
    {GDK_KEY_Left, false, PreviewCommand::previousNote},
    {GDK_KEY_KP_Left, false, PreviewCommand::previousNote},
    {GDK_KEY_Right, false, PreviewCommand::nextNote},
    {GDK_KEY_KP_Right, false, PreviewCommand::nextNote},
    {GDK_KEY_Up, false, PreviewCommand::scrollUp},
    {GDK_KEY_KP_Up, false, PreviewCommand::scrollUp},
    {GDK_KEY_Down, false, PreviewCommand::scrollDown},
    {GDK_KEY_KP_Down, false, PreviewCommand::scrollDown},
    {GDK_KEY_Page_Up, false, PreviewCommand::pageUp},
    {GDK_KEY_KP_Page_Up, false, PreviewCommand::pageUp},
    {GDK_KEY_Page_Down, false, PreviewCommand::pageDown},
    {GDK_KEY_KP_Page_Down, false, PreviewCommand::pageDown},
    {GDK_KEY_Home, false, PreviewCommand::scrollTop},
    {GDK_KEY_KP_Home, false, PreviewCommand::scrollTop},
    {GDK_KEY_End, false, PreviewCommand::scrollBottom},
    {GDK_KEY_KP_End, false, PreviewCommand::scrollBottom},
    {GDK_KEY_f, true, PreviewCommand::find},
    {GDK_KEY_F, true, PreviewCommand::find},
    {GDK_KEY_plus, true, PreviewCommand::zoomIn},
    {GDK_KEY_equal, true, PreviewCommand::zoomIn},
    {GDK_KEY_KP_Add, true, PreviewCommand::zoomIn},
    {GDK_KEY_minus, true, PreviewCommand::zoomOut},
    {GDK_KEY_KP_Subtract, true, PreviewCommand::zoomOut},
    {GDK_KEY_0, true, PreviewCommand::zoomReset},
    {GDK_KEY_KP_0, true, PreviewCommand::zoomReset},
    {GDK_KEY_KP_Insert, true, PreviewCommand::zoomReset},
    {GDK_KEY_c, true, PreviewCommand::copy},
    {GDK_KEY_C, true, PreviewCommand::copy},
    {GDK_KEY_comma, true, PreviewCommand::fonts},
    {GDK_KEY_p, true, PreviewCommand::print},
    {GDK_KEY_P, true, PreviewCommand::print},
    {GDK_KEY_a, true, PreviewCommand::selectAll},
    {GDK_KEY_A, true, PreviewCommand::selectAll},
};

}  // namespace

std::optional<PreviewCommand> commandFor(unsigned keyval, unsigned modifiers) {
  if ((modifiers & (alt | superKey | hyper | meta)) != 0) return std::nullopt;
  const bool withControl = (modifiers & control) != 0;
  for (const auto& binding : bindings) {
    if (binding.keyval == keyval && binding.withControl == withControl) return binding.command;
  }
  return std::nullopt;
}

std::optional<PreviewCommand> commandFor(unsigned keyval, unsigned modifiers,
                                         std::span<const unsigned> sameKey) {
  if (auto command = commandFor(keyval, modifiers)) return command;
  // Latin-1 values are the layout's own answer; from 0xfd00 on are function,
  // keypad and modifier keys, the same on every layout.
  const bool otherScript = (keyval >= 0x100 && keyval < 0xfd00) || keyval >= 0x1000100;
  if (!otherScript) return std::nullopt;
  for (const unsigned value : sameKey) {
    if (value >= 0x20 && value <= 0xff) return commandFor(value, modifiers);
  }
  return std::nullopt;
}

}  // namespace PreviewKeys
