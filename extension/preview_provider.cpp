#include "extension/preview_provider.h"

#include <asio/steady_timer.hpp>
#include <thread>

#include "core/preview_file_error.h"
#include "extension/cancellation_error.h"
#include "extension/preview_request.h"
#include "extension/renderer_queue.h"
#include "platform/bundle.h"
#include "platform/work_queues.h"

namespace {

std::optional<std::filesystem::path> bundleResourceDirectory() {
  auto bundle = Bundle::containingExecutable();
  if (!bundle) return std::nullopt;
  return bundle->resourceDirectory();
}

// Runs on rendererQueue, with the engine its renders share.
PreviewContent renderDocument(const PreviewRenderer& renderer, const PreviewUrl& document,
                              const PreviewCancellationPtr& cancellation) {
  return renderer.render(document, cancellation, rendererQueue().engine());
}

PreviewOutcome success(PreviewContent content) {
  return std::make_shared<const PreviewContent>(std::move(content));
}

// Starts the timeout of `request`: once it passes, the request is cancelled and
// answered with the timeout notice. The timer runs on the global queue, never on
// the renderer queue, so a render that keeps the renderer queue busy cannot hold
// it back. steady_timer is monotonic.
std::shared_ptr<asio::steady_timer> startTimeout(const std::shared_ptr<PreviewRequest>& request,
                                                 const PreviewRenderer& renderer,
                                                 const PreviewProvider::Services& services) {
  auto timer = std::make_shared<asio::steady_timer>(WorkQueues::global(), services.timeout);
  timer->async_wait([request, renderer, notice = services.notice](const std::error_code& error) {
    if (error) return;  // cancelled before it started
    request->cancel();
    request->finish(success(notice("timeout", renderer.messages())));
  });
  return timer;
}

// Runs on rendererQueue: renders `document` for `request`, seeing `cancellation`.
// Whether it answered the request: not when `cancellation` was raised, as the
// timeout or the task's cancellation answer for themselves, and an interrupted
// render is to run again.
bool renderJob(const std::shared_ptr<PreviewRequest>& request, const PreviewRenderer& renderer,
               const PreviewUrl& document, const PreviewProvider::Services& services,
               const PreviewCancellationPtr& cancellation) {
  std::exception_ptr failure;
  try {
    cancellation->check();
    request->finish(success(services.render(renderer, document, cancellation)));
    return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // A raised cancellation means the render was ended from outside; its own error
  // says nothing.
  if (cancellation->isCancelled()) return false;
  request->finish(success(services.notice(PreviewProvider::messageKey(failure), renderer.messages())));
  return true;
}

// Runs on rendererQueue: one attempt at a request made ahead. Whether the request
// is done with; not when the queue interrupted the render before it had an
// outcome.
bool renderAhead(const std::shared_ptr<PreviewRequest>& request, const PreviewRenderer& renderer,
                 const PreviewUrl& document, const PreviewProvider::Services& services,
                 const PreviewCancellationPtr& interruption) {
  if (request->cancellation->isCancelled()) return true;
  // The render sees the interruption, which the request's own cancellation raises too.
  request->attempt(interruption);
  auto timer = startTimeout(request, renderer, services);
  const bool answered = renderJob(request, renderer, document, services, interruption);
  timer->cancel();
  request->attempt(nullptr);
  return answered || request->cancellation->isCancelled();
}

}  // namespace

PreviewProvider::PreviewProvider()
    : services_{bundleResourceDirectory, renderDocument, PreviewProvider::notice, PreviewProvider::timeout,
                /*outcomeArrived=*/{}} {}

std::string_view PreviewProvider::messageKey(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const PreviewFileError& e) {
    switch (e.kind()) {
      case PreviewFileError::unavailable:
        return "file";
      case PreviewFileError::limit:
        return "limit";
      case PreviewFileError::encoding:
        return "encoding";
    }
  } catch (...) {
  }
  return "failed";
}

void PreviewProvider::keepWarm() const {
  if (auto resources = services_.resourceDirectory())
    rendererQueue().keepWarm(*resources / resourceDirectoryName);
}

PreviewReply PreviewProvider::providePreview(const PreviewFileRequest& fileRequest, std::stop_token task,
                                             std::optional<Ahead> ahead) const {
  auto resources = services_.resourceDirectory();
  if (!resources) throw PreviewFileError(PreviewFileError::unavailable);
  const std::filesystem::path root = *resources / resourceDirectoryName;

  const PreviewRenderer renderer(root, translations(root));
  auto request = std::make_shared<PreviewRequest>();
  const PreviewUrl document = fileRequest.fileURL;

  std::shared_ptr<asio::steady_timer> timer;
  if (ahead) {
    // Its timeout is started by each attempt: waiting for the user's requests is
    // what an ahead request is for.
    rendererQueue().submitAhead(ahead->order, [request, renderer, document, services = services_](
                                                  const PreviewCancellationPtr& interruption) {
      return renderAhead(request, renderer, document, services, interruption);
    });
  } else {
    timer = startTimeout(request, renderer, services_);
    rendererQueue().submit([request, renderer, document, services = services_] {
      renderJob(request, renderer, document, services, request->cancellation);
    });
  }
  auto stopTimer = [&timer] {
    if (timer) timer->cancel();
  };

  PreviewContinuation continuation;
  auto outcome = continuation.future();
  {
    // Runs at once when the task is already cancelled.
    std::stop_callback onCancel(task, [request] {
      request->cancel();
      request->finish(std::make_exception_ptr(CancellationError()));
    });
    request->wait(std::move(continuation));
    outcome.wait();
  }
  PreviewOutcome result = outcome.get();
  if (services_.outcomeArrived) services_.outcomeArrived();

  if (auto* error = std::get_if<std::exception_ptr>(&result)) {
    stopTimer();
    std::rethrow_exception(*error);
  }
  if (task.stop_requested()) {
    stopTimer();
    throw CancellationError();
  }
  auto reply = makePreviewReply(std::get<std::shared_ptr<const PreviewContent>>(std::move(result)));
  stopTimer();
  return reply;
}

void PreviewProvider::providePreview(
    const PreviewFileRequest& request,
    std::function<void(std::optional<PreviewReply>, std::error_code)> completion) const {
  std::thread([provider = *this, request, completion = std::move(completion)] {
    std::optional<PreviewReply> reply;
    std::error_code error;
    try {
      reply.emplace(provider.providePreview(request));
    } catch (const PreviewFileError& failure) {
      error = makeErrorCode(failure);
    } catch (const CancellationError&) {
      error = std::make_error_code(std::errc::operation_canceled);
    } catch (...) {
      error = std::make_error_code(std::errc::io_error);
    }
    // Called once, outside the handlers above: a completion that throws is not
    // a failure of the request to report a second time, and nobody is left
    // here to hear of it.
    try {
      completion(std::move(reply), error);
    } catch (...) {
    }
  }).detach();
}
