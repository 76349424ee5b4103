/*
 * Keeps one script context with the drawing script loaded and reuses it from call to call. It is
 * replaced when another path is asked for or the file's identity no longer matches the one
 * recorded at loading, and it is dropped after any failed call. prepare can load and warm up ahead
 * of time; draw runs the same preparation first, so it works without that.
 */
#include "extension/diagram_drawing.h"

#include <algorithm>
#include <iterator>

#include "extension/render_context.h"
#include "extension/rendering_error.h"

bool DiagramDrawing::ready(const std::filesystem::path& path) const {
  // The file is examined last, only when a context for this very path exists.
  return context_ && path_ == path && identity_ && fileIdentity(path) == identity_;
}

void DiagramDrawing::reset() noexcept {
  context_.reset();
  identity_.reset();
  path_.clear();
}

std::string DiagramDrawing::call(std::string_view source, std::string_view options, int maximumParts) {
  std::optional<std::string> text;
  {
    // The values are released before the context may be dropped below.
    ScriptValue draw = context_->global(entryName).property("draw");
    const ScriptValue arguments[] = {context_->string(source), context_->string(options),
                                     context_->number(maximumParts)};
    ScriptValue answer = draw.call(arguments);
    if (answer.isString()) text = answer.toString();
  }
  // A script exception or a non-string answer discards the context, so the next draw loads the
  // script afresh instead of continuing from a doubtful state.
  if (context_->hasException() || !text) {
    reset();
    throw RenderingError(RenderingError::unavailable);
  }
  return std::move(*text);
}

void DiagramDrawing::prepare(ScriptEngine& engine, RenderResourceFiles& files,
                             const std::filesystem::path& path, std::size_t warmUps) {
  if (ready(path)) return;
  reset();
  context_ = createRenderContext(engine);
  try {
    evaluateRenderScript(*context_, path, &files);
    identity_ = files.keptIdentity(path);
    path_ = path;
    if (warmUps > 0) {
      // A warmUps larger than the list runs each source once.
      for (std::size_t i = 0; i < std::min(warmUps, std::size(warmUpSources)); ++i)
        call(warmUpSources[i], "{}", 10);
      // What the warm-up left behind is collected now rather than during a note.
      context_->collectGarbage();
    }
  } catch (...) {
    // Covers a load that failed halfway; after a failed warm-up call it merely repeats the reset.
    reset();
    throw;
  }
}

std::string DiagramDrawing::draw(ScriptEngine& engine, RenderResourceFiles& files,
                                 const std::filesystem::path& path, std::string_view source,
                                 std::string_view options, int maximumParts) {
  prepare(engine, files, path, 0);
  return call(source, options, maximumParts);
}
