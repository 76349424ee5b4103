/*
 * Reads the parent window from its text or numeric form. A missing parent and a malformed one stay
 * distinct: the first gives a default handle, the second nullopt.
 */
#include "host/file_manager/window_handle.h"

#include <charconv>

namespace {

constexpr std::string_view x11Prefix = "x11:";
constexpr std::string_view waylandPrefix = "wayland:";

}  // namespace

std::optional<WindowHandle> WindowHandle::parse(std::string_view text) {
  if (text.empty()) return WindowHandle{};
  if (text.starts_with(x11Prefix)) {
    std::string_view digits = text.substr(x11Prefix.size());
    // Written with "%lx" by the file manager; a "0x" some callers add is read too.
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    if (digits.empty()) return std::nullopt;
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id, 16);
    // The whole text must be used and fit 32 bits: 4a00007 gives 77594631, while 12g stops early
    // and 1ffffffff overflows.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (id == 0) return WindowHandle{};
    return WindowHandle{Kind::x11, id, {}};
  }
  if (text.starts_with(waylandPrefix)) {
    const std::string_view handle = text.substr(waylandPrefix.size());
    if (handle.empty()) return std::nullopt;
    // An exported handle is printable text without spaces (a UUID today).
    for (const char c : handle) {
      // Where char is signed, bytes from 0x80 up are negative and are refused here too.
      if (c <= ' ' || c == 0x7f) return std::nullopt;
    }
    return WindowHandle{Kind::wayland, 0, std::string(handle)};
  }
  return std::nullopt;
}

std::optional<WindowHandle> WindowHandle::fromXid(std::int32_t xid) {
  // X resource ids leave the top three bits clear, so a negative number cannot name a window.
  if (xid < 0) return std::nullopt;
  if (xid == 0) return WindowHandle{};
  return WindowHandle{Kind::x11, static_cast<std::uint32_t>(xid), {}};
}
