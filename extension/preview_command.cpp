/*
 * Runs one preview request on a worker thread and turns its result into an exit status, with
 * termination signals passed on as a stop request.
 */
#include "extension/preview_command.h"

#include <cstdio>
#include <thread>

#include "core/preview_file_error.h"
#include "extension/cancellation_error.h"
#include "extension/mhtml.h"
#include "extension/reply_file.h"
#include "platform/termination_signals.h"

bool writeOutput(const std::optional<std::string>& path, const std::string& data, const std::string& file) {
  if (!path) {
    // The flush is checked as well, because buffered output may fail only when it is written out.
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() && std::fflush(stdout) == 0;
  }
  return writeReplyFile(*path, data, PreviewUrl::parse(file).path());
}

int runPreviewCommand(const PreviewProvider& provider, const std::string& file,
                      const std::optional<std::string>& output) {
  // Set by the worker and read after join(), which orders the accesses without a lock. The worker
  // catches everything, as an exception leaving a thread's function would end the program.
  int status = exitFailed;
  std::stop_source task;
  TerminationSignals signals([&task] { task.request_stop(); });
  std::jthread worker([&] {
    try {
      PreviewReply reply = provider.providePreview(PreviewFileRequest{PreviewUrl::parse(file)}, task.get_token());
      status = writeOutput(output, mhtmlFromReply(reply), file) ? exitReply : exitFailed;
    } catch (const CancellationError&) {
      status = exitCancelled;
    } catch (...) {
      status = exitFailed;
    }
  });
  worker.join();
  return status;
}
