#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "host/preview_keys.h"

// The window's commands as GTK actions ("win.<name>"): what the menus, the
// shortcuts window and the application's accelerators name. The accelerators
// are GTK's to match, on every keyboard layout; the keys GTK must not take
// from the find bar (Space, Escape, the arrows) stay in PreviewKeys.
namespace PreviewActions {

struct Action {
  const char* name;                   // without the "win." prefix
  PreviewCommand command;
  std::span<const char* const> accelerators;  // GTK's syntax; the first is the one menus show
};

std::span<const Action> all();

// The action named `name` (without "win."), or nothing.
const Action* named(std::string_view name);
// The action that runs `command`, or nothing when it has none.
const Action* of(PreviewCommand command);

// "Copy Link" of a link's menu: its parameter is the link as a person reads it.
inline constexpr const char* copyLink = "copy-link";

}  // namespace PreviewActions
