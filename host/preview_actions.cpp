/*
 * Keeps one constant table that ties an action's name, its command and its accelerators together,
 * and searches it from either end: by name or by command. The pointers and spans handed out refer
 * to static storage, so they stay valid for the whole run and nobody frees them.
 */
#include "host/preview_actions.h"

#include <algorithm>
#include <array>

namespace PreviewActions {

namespace {

// Keypad keys are listed beside their main keys: GTK matches key values, and
// the keypad's are values of their own.
constexpr std::array<const char*, 0> none{};
constexpr std::array closeKeys{"<Control>w"};
constexpr std::array findKeys{"<Control>f"};
// "equal" is listed too because on many layouts plus is the shifted form of that key.
constexpr std::array zoomInKeys{"<Control>plus", "<Control>equal", "<Control>KP_Add"};
constexpr std::array zoomOutKeys{"<Control>minus", "<Control>KP_Subtract"};
// KP_Insert is what the keypad's 0 sends while Num Lock is off.
constexpr std::array zoomResetKeys{"<Control>0", "<Control>KP_0", "<Control>KP_Insert"};
constexpr std::array copyKeys{"<Control>c"};
constexpr std::array fontsKeys{"<Control>comma"};
constexpr std::array printKeys{"<Control>p"};
constexpr std::array selectAllKeys{"<Control>a"};

// A row with `none` can still be activated by name, just not by an accelerator.
const Action actions[] = {
    {"close", PreviewCommand::close, closeKeys},
    {"previous-note", PreviewCommand::previousNote, none},
    {"next-note", PreviewCommand::nextNote, none},
    {"find", PreviewCommand::find, findKeys},
    {"zoom-in", PreviewCommand::zoomIn, zoomInKeys},
    {"zoom-out", PreviewCommand::zoomOut, zoomOutKeys},
    {"zoom-reset", PreviewCommand::zoomReset, zoomResetKeys},
    {"copy", PreviewCommand::copy, copyKeys},
    {"select-all", PreviewCommand::selectAll, selectAllKeys},
    {"fonts", PreviewCommand::fonts, fontsKeys},
    {"print", PreviewCommand::print, printKeys},
};

}  // namespace

std::span<const Action> all() { return actions; }

const Action* named(std::string_view name) {
  const auto found = std::ranges::find_if(actions, [name](const Action& action) { return action.name == name; });
  return found == std::end(actions) ? nullptr : &*found;
}

// Scans in table order, so if two rows shared a command, the first would be found.
const Action* of(PreviewCommand command) {
  const auto found =
      std::ranges::find_if(actions, [command](const Action& action) { return action.command == command; });
  return found == std::end(actions) ? nullptr : &*found;
}

}  // namespace PreviewActions
