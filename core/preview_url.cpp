#include "core/preview_url.h"

#include "platform/percent_decoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// The current directory and `path`, joined as they are: no "." or ".." is
// cleaned up, because only the kernel knows where ".." leads once a symbolic
// link has been passed. Without a current directory the path stays relative,
// and the kernel resolves it all the same.
std::string absolute(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::error_code unknown;
  const auto current = std::filesystem::current_path(unknown);
  if (unknown) return std::string(path);
  std::string full = current.string();
  if (!full.ends_with('/')) full += '/';
  return full.append(path);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

PreviewUrl PreviewUrl::fromPath(std::string_view path) {
  std::string full = absolute(path);
  return PreviewUrl("file://" + full, full);
}

PreviewUrl PreviewUrl::parse(std::string_view text) {
  // Only "file:" makes an argument a URI. A relative name may well hold a colon
  // (todo:today.md), and a URL of any other scheme names nothing on this disk.
  constexpr std::string_view fileScheme = "file:";
  if (text.size() < fileScheme.size() || !equalsIgnoringCase(text.substr(0, fileScheme.size()), fileScheme)) {
    return fromPath(text);
  }
  std::string_view rest = text.substr(fileScheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    // Host names are case-insensitive; any host but this one is not this disk.
    if (!authority.empty() && !equalsIgnoringCase(authority, "localhost")) {
      return PreviewUrl(std::string(text), std::nullopt);
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // Queries and fragments are not part of a file's path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  // A path is bytes, whatever the name's encoding: a Latin-1 name must reach
  // the file it names, as a plain path argument does.
  auto decoded = PercentDecoding::decodeBytes(rest);
  if (!decoded || decoded->empty() || decoded->front() != '/' ||
      decoded->find('\0') != std::string::npos) {
    return PreviewUrl(std::string(text), std::nullopt);
  }
  return PreviewUrl(std::string(text), *decoded);
}

const std::string& PreviewUrl::path() const noexcept {
  static const std::string none;
  return path_ ? *path_ : none;
}

std::string PreviewUrl::pathExtension() const {
  if (!path_) return {};
  std::string_view p = *path_;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  auto name = p.substr(p.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}
