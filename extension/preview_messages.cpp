#include "extension/preview_provider.h"

// Minimal message table and notice until localization is in place.
PreviewRenderer::Messages PreviewProvider::translations(const std::filesystem::path&) noexcept { return {}; }

PreviewContent PreviewProvider::notice(std::string_view key, const PreviewRenderer::Messages& messages) noexcept {
  auto found = messages.find(std::string(key));
  std::string text = found != messages.end() ? found->second : std::string(key);
  return PreviewContent{PreviewRenderer::page("<p>" + PreviewRenderer::escape(text) + "</p>", ""), {}};
}
