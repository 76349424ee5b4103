#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The file manager's window, as a previewer call names it, so that the preview
// can be made transient for it: "x11:<hex window id>", "wayland:<exported
// handle>", or nothing ("", "x11:0"). A plain value.
struct WindowHandle {
  enum class Kind { none, x11, wayland };
  Kind kind = Kind::none;
  std::uint32_t x11 = 0;  // the X window id when kind is x11
  std::string wayland;    // the exported toplevel handle when kind is wayland

  // The handle of version 2's calls; nothing when `text` is malformed (an
  // unknown kind, an id that is not hexadecimal or does not fit, an empty
  // Wayland handle), which the call refuses.
  static std::optional<WindowHandle> parse(std::string_view text);

  // The handle of version 1's calls and Nemo's: an X window id, 0 for none;
  // nothing when negative.
  static std::optional<WindowHandle> fromXid(std::int32_t xid);

  bool operator==(const WindowHandle&) const = default;
};
