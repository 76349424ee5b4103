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
  PreviewCommand command;
};

constexpr Binding bindings[] = {
    {GDK_KEY_space, PreviewCommand::close},
    {GDK_KEY_Escape, PreviewCommand::close},
    {GDK_KEY_Left, PreviewCommand::previousNote},
    {GDK_KEY_KP_Left, PreviewCommand::previousNote},
    {GDK_KEY_Right, PreviewCommand::nextNote},
    {GDK_KEY_KP_Right, PreviewCommand::nextNote},
    {GDK_KEY_Up, PreviewCommand::scrollUp},
    {GDK_KEY_KP_Up, PreviewCommand::scrollUp},
    {GDK_KEY_Down, PreviewCommand::scrollDown},
    {GDK_KEY_KP_Down, PreviewCommand::scrollDown},
    {GDK_KEY_Page_Up, PreviewCommand::pageUp},
    {GDK_KEY_KP_Page_Up, PreviewCommand::pageUp},
    {GDK_KEY_Page_Down, PreviewCommand::pageDown},
    {GDK_KEY_KP_Page_Down, PreviewCommand::pageDown},
    {GDK_KEY_Home, PreviewCommand::scrollTop},
    {GDK_KEY_KP_Home, PreviewCommand::scrollTop},
    {GDK_KEY_End, PreviewCommand::scrollBottom},
    {GDK_KEY_KP_End, PreviewCommand::scrollBottom},
};

}  // namespace

std::optional<PreviewCommand> commandFor(unsigned keyval, unsigned modifiers) {
  if ((modifiers & (control | alt | superKey | hyper | meta)) != 0) return std::nullopt;
  for (const auto& binding : bindings) {
    if (binding.keyval == keyval) return binding.command;
  }
  return std::nullopt;
}

std::optional<unsigned> latinTwin(unsigned keyval, std::span<const unsigned> sameKey) {
  // Latin-1 values are the layout's own answer; from 0xfd00 on are function,
  // keypad and modifier keys, the same on every layout.
  const bool otherScript = (keyval >= 0x100 && keyval < 0xfd00) || keyval >= 0x1000100;
  if (!otherScript) return std::nullopt;
  for (const unsigned value : sameKey) {
    if (value >= 0x20 && value <= 0xff) return value;
  }
  return std::nullopt;
}

}  // namespace PreviewKeys
