#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/preview_cancellation.h"
#include "core/preview_url.h"
#include "extension/preview_content.h"

// Turns one Markdown file into one self-contained page. An immutable value: the
// render resource directory and the message table chosen for the request; copies
// may be used from any thread.
class PreviewRenderer {
 public:
  using Messages = std::map<std::string, std::string>;

  PreviewRenderer(std::filesystem::path root, Messages messages)
      : root_(std::move(root)), messages_(std::move(messages)) {}

  const std::filesystem::path& root() const noexcept { return root_; }
  const Messages& messages() const noexcept { return messages_; }

  // Synchronous; consults `cancellation` as it goes and fails once it is raised.
  // Fails with PreviewFileError, RenderingError, or a resource-reading error.
  PreviewContent render(const PreviewUrl& document, const PreviewCancellationPtr& cancellation) const;

  // The page template around `body` with `styles` in its head. Never fails.
  static std::string page(std::string_view body, std::string_view styles);

  // `text` escaped for HTML element content. Never fails.
  static std::string escape(std::string_view text);

 private:
  std::filesystem::path root_;
  Messages messages_;
};
