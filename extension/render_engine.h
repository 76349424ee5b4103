#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/preview_cancellation.h"
#include "extension/diagram_drawing.h"
#include "extension/picture_cache.h"
#include "extension/preview_renderer.h"
#include "extension/render_resources.h"
#include "platform/script_engine.h"

// Preparing the script engine for a render. Every render gets a context of its
// own: nothing of an earlier render (globals, caches, exceptions) is visible in it.

// A fresh context in which the bootstrap prelude has run: of `engine`, or of an
// engine of its own. The prelude is not tested for an exception: one would stay
// pending and fail the render at the next test. Fails with
// RenderingError(unavailable) when no context can be created.
std::unique_ptr<ScriptContext> createRenderContext();
std::unique_ptr<ScriptContext> createRenderContext(ScriptEngine& engine);

// Evaluates `root`/name for each of `scripts`, in order, each under its file URL,
// reading them through `files` when given. Before each script `cancellation` is
// checked (PreviewFileError(unavailable)); a script missing or not UTF-8 fails with
// std::system_error; after each script a pending exception fails with
// RenderingError(unavailable), and the scripts after it are never read.
void evaluateRenderScripts(ScriptContext& context, const std::filesystem::path& root,
                           const std::vector<std::string>& scripts, const PreviewCancellation& cancellation,
                           RenderResourceFiles* files = nullptr);

// Evaluates the one script at `path` under its file URL, read through `files` when
// given; fails as evaluateRenderScripts does for one script, without the
// cancellation check.
void evaluateRenderScript(ScriptContext& context, const std::filesystem::path& path,
                          RenderResourceFiles* files = nullptr);

// Calls the scripts' render function with the document text, the message table and
// the two host callbacks; its result, or undefined with a pending exception.
ScriptValue callRenderFunction(ScriptContext& context, std::string_view text,
                               const PreviewRenderer::Messages& messages, const ScriptValue& imageCallback,
                               const ScriptValue& continuationCallback);

// What the renders of one process share: one script engine, whose compiled code
// every context made in it reuses; the resource files, read once and kept while
// they stay the same; the pictures the scripts drew; and a context prepared ahead for the next render (the
// prelude and the scripts evaluated, and a fixed warm-up note rendered, so that the
// next note runs in initialized, warmed-up code). No note enters a context another
// note has entered: a prepared context is taken by one render and dropped after it.
// Not thread-safe: used on one thread at a time (the renderer queue).
class RenderEngine {
 public:
  // How often a running script is asked whether its render should stop.
  static constexpr std::chrono::milliseconds watchInterval{50};
  // The note of the resource directory that a prepared context renders first.
  static constexpr std::string_view warmUpNoteFileName = "warm-up.md";

  RenderEngine() = default;
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;

  RenderResourceFiles& files() noexcept { return files_; }
  PictureCache& pictures() noexcept { return pictures_; }

  // The drawing library's answer for a diagram's `source` (see DiagramDrawing),
  // drawn in the library's own context, kept between renders. Fails with
  // RenderingError when `resources` name no library or the drawing left an
  // exception, and with std::system_error when the library cannot be read.
  std::string drawDiagram(const std::filesystem::path& root, const PreviewRenderer::Resources& resources,
                          std::string_view source, std::string_view options, int maximumParts);

  // A context for one render with `root`'s prelude and scripts evaluated: the
  // prepared one when it was prepared from the same files, else a new one made
  // here (failing as createRenderContext and evaluateRenderScripts do).
  std::unique_ptr<ScriptContext> context(const std::filesystem::path& root,
                                         const PreviewRenderer::Resources& resources,
                                         const PreviewCancellation& cancellation);

  // Ends a running script of this engine once `cancellation` is raised, while the
  // result lives; nothing when the engine build cannot stop scripts (they then run
  // to their end, as cancellation is only seen between steps).
  std::unique_ptr<ScriptEngine::Watch> watch(const PreviewCancellation& cancellation);

  // Prepares the next render's context for `root` unless one is ready, and then
  // the drawing library's context. Gives up as soon as `stop` answers true
  // (checked between steps and, while a script runs, every watchInterval), keeping
  // what is whole: the scripts evaluated without the warm-up, or nothing. Never
  // fails: a failure leaves nothing prepared.
  void prepare(const std::filesystem::path& root, const std::function<bool()>& stop) noexcept;

  // Whether a context for `root` is prepared and its files are unchanged.
  bool prepared(const std::filesystem::path& root) const;

  // Lets go of what is kept only to make the next render fast: the prepared
  // context, the drawing library's context and the script engine itself, with
  // its heap and compiled code; the kept files and pictures stay. The next
  // render or preparation makes them again, at the price of a first render.
  // Never fails.
  void release() noexcept;

 private:
  struct Prepared {
    std::filesystem::path root;
    std::vector<std::pair<std::filesystem::path, FileIdentity>> inputs;  // what it was made from
    std::unique_ptr<ScriptContext> context;
    std::size_t sectionsWarmed = 0;  // of the warm-up note
    bool warm = false;
  };

  ScriptEngine& engine();
  // A new context with the prelude, made after collecting what earlier renders
  // left behind.
  std::unique_ptr<ScriptContext> freshContext();
  void warmUp(Prepared& prepared, const std::function<bool()>& stop);
  void prepareDrawing(const std::filesystem::path& root, const std::function<bool()>& stop) noexcept;

  // Declared first so that it is destroyed last: contexts go before their engine.
  std::unique_ptr<ScriptEngine> engine_;
  RenderResourceFiles files_;
  PictureCache pictures_;
  DiagramDrawing drawing_;
  std::optional<Prepared> prepared_;
  // Whether a context was handed to a render since the last collection.
  bool garbage_ = false;
};
