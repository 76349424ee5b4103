#pragma once

#include <optional>
#include <string>

#include "extension/preview_provider.h"

// Exit statuses of the extension's commands.
inline constexpr int exitReply = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitCancelled = 130;

// `ZarnokQuickLook preview FILE [--output PATH]`: one request through the whole
// provider; the reply written as MHTML to `output`, or to standard output. SIGINT
// and SIGTERM cancel the request.
int runPreviewCommand(const PreviewProvider& provider, const std::string& file,
                      const std::optional<std::string>& output);

// Writes `data` to `path` (replacing it, as writeReplyFile does, which refuses
// to write over the note `file` names) or, with no path, to standard output.
bool writeOutput(const std::optional<std::string>& path, const std::string& data, const std::string& file);
