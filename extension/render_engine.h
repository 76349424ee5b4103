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
#include "extension/drawing_process.h"
#include "extension/picture_cache.h"
#include "extension/preview_renderer.h"
#include "extension/render_context.h"
#include "extension/render_resources.h"
#include "platform/script_engine.h"

// What the renders of one process share: one script engine, whose compiled code
// every context made in it reuses; the resource files, read once and kept while
// they stay the same; the pictures the scripts drew; the drawing process (see
// DrawingProcess); and a context prepared ahead for the next render (the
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

  // Draws with the extension's executable when it runs from its bundle, else
  // with `drawer` (a test names the built one); without either, nothing draws.
  explicit RenderEngine(std::optional<std::filesystem::path> drawer = DrawingProcess::bundledExecutable())
      : drawing_(std::move(drawer)) {}
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;

  RenderResourceFiles& files() noexcept { return files_; }
  PictureCache& pictures() noexcept { return pictures_; }

  // The drawing library's answer for a diagram's `source` (see DiagramDrawing),
  // drawn in the drawing process within `budget` (DrawingProcess::draw). Fails
  // with RenderingError when `resources` name no library or nothing can draw,
  // and with PreviewFileError(unavailable) once `cancellation` is raised.
  std::string drawDiagram(const std::filesystem::path& root, const PreviewRenderer::Resources& resources,
                          std::string_view source, std::string_view options, int maximumParts,
                          std::chrono::milliseconds budget, const PreviewCancellation& cancellation);

  // The drawing process, for what its owner and tests ask of it.
  DrawingProcess& drawing() noexcept { return drawing_; }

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
  // the drawing process. Gives up as soon as `stop` answers true
  // (checked between steps and, while a script runs, every watchInterval), keeping
  // what is whole: the scripts evaluated without the warm-up, or nothing. Never
  // fails: a failure leaves nothing prepared.
  void prepare(const std::filesystem::path& root, const std::function<bool()>& stop) noexcept;

  // Whether a context for `root` is prepared and its files are unchanged.
  bool prepared(const std::filesystem::path& root) const;

  // Lets go of what is kept only to make the next render fast: the prepared
  // context, the drawing process and the script engine itself, with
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
  DrawingProcess drawing_;
  std::optional<Prepared> prepared_;
  // Whether a context was handed to a render since the last collection.
  bool garbage_ = false;
};
