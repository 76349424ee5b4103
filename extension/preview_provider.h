#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/preview_url.h"
#include "extension/preview_content.h"
#include "extension/preview_renderer.h"
#include "extension/preview_reply.h"

// What the previewer asks for: the file to preview.
struct PreviewFileRequest {
  PreviewUrl fileURL;
};

// Serves the previewer's requests: renders each file on the process-wide serial
// renderer queue, bounded by a timeout and by the task's cancellation, and turns
// the one outcome into a reply. Every outcome but cancellation becomes a page: a
// failed render or a timeout is answered with a localized notice.
class PreviewProvider {
 public:
  static constexpr std::chrono::milliseconds timeout{15000};
  static constexpr int contentWidth = 1040;
  static constexpr int contentHeight = 760;
  static constexpr std::string_view resourceDirectoryName = "Preview";

  // Seams for tests; the default constructor uses the real ones.
  struct Services {
    // The resource directory of the bundle holding the provider; nothing if none.
    std::function<std::optional<std::filesystem::path>()> resourceDirectory;
    // The render of one document.
    std::function<PreviewContent(const PreviewRenderer&, const PreviewUrl&, const PreviewCancellationPtr&)>
        render;
    // The notice page for a message key.
    std::function<PreviewContent(std::string_view, const PreviewRenderer::Messages&)> notice;
    std::chrono::steady_clock::duration timeout = PreviewProvider::timeout;
    // Runs on the request's thread once the outcome has arrived and the task's
    // cancellation callback is gone, before the task is looked at again; tests
    // cancel the task here. May be empty.
    std::function<void()> outcomeArrived;
  };

  // A request made ahead of the user (a neighbour of the note shown). It renders
  // only when no other request waits or renders, and gives way to one that comes
  // while it renders: that render is ended and started again later, which the
  // request does not see (it is not cancelled). Ahead requests render in
  // ascending `order`. Its timeout counts from each start of its render, not
  // from the call.
  struct Ahead {
    std::uint64_t order = 0;
  };

  PreviewProvider();
  explicit PreviewProvider(Services services) : services_(std::move(services)) {}

  // Serves one request on the calling thread, which blocks until the outcome.
  // `task` is the calling task's cancellation; `ahead`, when given, makes it a
  // request made ahead of the user. Throws PreviewFileError(unavailable) when the
  // bundle has no resource directory, CancellationError when cancelled.
  PreviewReply providePreview(const PreviewFileRequest& request, std::stop_token task = {},
                              std::optional<Ahead> ahead = std::nullopt) const;

  // The previewer's entry: serves the request on a task of its own and calls
  // `completion` exactly once, with the reply or with the error as an error code.
  // The task is never cancelled. An exception thrown by `completion` is dropped.
  void providePreview(const PreviewFileRequest& request,
                      std::function<void(std::optional<PreviewReply>, std::error_code)> completion) const;

  // For a process that serves many requests: from now on the renderer queue uses its
  // idle time to prepare the next render (see RendererQueue::keepWarm). Does
  // nothing when the bundle has no resource directory.
  void keepWarm() const;

  // The message table for the user's language from `root`/languages.json; empty at
  // worst. Never fails.
  static PreviewRenderer::Messages translations(const std::filesystem::path& root) noexcept;
  // The same for the given preferred languages (language tags, most preferred first).
  static PreviewRenderer::Messages translations(const std::filesystem::path& root,
                                                const std::vector<std::string>& preferredLanguages) noexcept;

  // A complete notice page for `key`, without attachments. Never fails.
  static PreviewContent notice(std::string_view key, const PreviewRenderer::Messages& messages) noexcept;

  // The message key of a failed render's error.
  static std::string_view messageKey(const std::exception_ptr& error) noexcept;

 private:
  Services services_;
};
