#include "core/preview_url.h"

#include "platform/percent_decoding.h"

#include <cctype>
#include <filesystem>

namespace {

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
  // A scheme is a letter followed by letters, digits, "+", "-" or "."; anything
  // else before the first ":" makes the text a path.
  auto colon = text.find(':');
  bool hasScheme = colon != std::string_view::npos && colon > 0 &&
                   std::isalpha(static_cast<unsigned char>(text[0]));
  for (size_t i = 1; hasScheme && i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    hasScheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
  }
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
  auto decoded = PercentDecoding::decode(rest);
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
