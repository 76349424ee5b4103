#pragma once

#include <string>
#include <string_view>

// ASCII letter case, the same under every locale (the C library's classes follow
// the user's): for protocol words, schemes, header names and file extensions.
namespace Ascii {

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A-Z made a-z; every other byte kept.
inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Whether `a` and `b` are equal but for the case of ASCII letters.
constexpr bool equalFolded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether `text` starts with `prefix` but for the case of ASCII letters.
constexpr bool startsWithFolded(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && equalFolded(text.substr(0, prefix.size()), prefix);
}

}  // namespace Ascii
