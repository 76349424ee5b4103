#include "core/preview_url.h"

#include <cctype>
#include <filesystem>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]);
    int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string absolute(std::string_view path) {
  std::error_code ignored;
  auto full = std::filesystem::absolute(std::filesystem::path(path), ignored);
  return full.empty() ? std::string(path) : full.lexically_normal().string();
}

}  // namespace

PreviewUrl PreviewUrl::fromPath(std::string_view path) {
  std::string full = absolute(path);
  return PreviewUrl("file://" + full, full);
}

PreviewUrl PreviewUrl::parse(std::string_view text) {
  auto colon = text.find(':');
  auto slash = text.find('/');
  bool hasScheme = colon != std::string_view::npos && colon > 0 &&
                   (slash == std::string_view::npos || colon < slash);
  if (!hasScheme) return fromPath(text);

  std::string scheme(text.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "file") return PreviewUrl(std::string(text), std::nullopt);

  std::string_view rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    if (!authority.empty() && authority != "localhost") return PreviewUrl(std::string(text), std::nullopt);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // Queries and fragments are not part of a file's path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto decoded = percentDecode(rest);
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
