#include "extension/render_engine.h"

#include "extension/rendering_error.h"

ScriptEngine& RenderEngine::engine() {
  if (!engine_) engine_ = ScriptEngine::create();
  if (!engine_) throw RenderingError(RenderingError::unavailable);
  return *engine_;
}

bool RenderEngine::prepared(const std::filesystem::path& root) const {
  if (!prepared_ || prepared_->root != root) return false;
  for (const auto& [path, identity] : prepared_->inputs) {
    if (fileIdentity(path) != identity) return false;
  }
  return true;
}

std::unique_ptr<ScriptContext> RenderEngine::context(const std::filesystem::path& root,
                                                     const PreviewRenderer::Resources& resources,
                                                     const PreviewCancellation& cancellation) {
  if (prepared(root)) {
    std::unique_ptr<ScriptContext> context = std::move(prepared_->context);
    prepared_.reset();
    garbage_ = true;
    return context;
  }
  prepared_.reset();
  std::unique_ptr<ScriptContext> context = freshContext();
  garbage_ = true;
  evaluateRenderScripts(*context, root, resources.scripts, cancellation, &files_);
  return context;
}

std::unique_ptr<ScriptContext> RenderEngine::freshContext() {
  std::unique_ptr<ScriptContext> context = createRenderContext(engine());
  // What the last render left is collected before the next one builds on it:
  // the engine's own schedule lets a run of large notes pile up hundreds of
  // megabytes. Nearly all of it is garbage, so the collection is quick.
  if (garbage_) {
    context->collectGarbage();
    garbage_ = false;
  }
  return context;
}

void RenderEngine::release() noexcept {
  prepared_.reset();
  drawing_.reset();
  // The engine goes too, with its heap and the code it compiled for the scripts:
  // a collection alone leaves most of what it holds.
  engine_.reset();
  garbage_ = false;
}

std::unique_ptr<ScriptEngine::Watch> RenderEngine::watch(const PreviewCancellation& cancellation) {
  return engine().watch(watchInterval, [&cancellation] { return cancellation.isCancelled(); });
}

void RenderEngine::prepare(const std::filesystem::path& root, const std::function<bool()>& stop) noexcept {
  try {
    if (!prepared(root)) {
      prepared_.reset();
      if (stop()) return;
      // A copy: reading the scripts may replace what the files keep.
      const PreviewRenderer::Resources resources = files_.resources(root);
      Prepared next{root, {}, freshContext()};
      // Not stopped half-way: a render that comes meanwhile needs the same work done.
      evaluateRenderScripts(*next.context, root, resources.scripts, PreviewCancellation(), &files_);
      std::vector<std::filesystem::path> inputs{root / PreviewRenderer::resourcesFileName};
      for (const std::string& name : resources.scripts) inputs.push_back(root / name);
      for (const std::filesystem::path& path : inputs) {
        std::optional<FileIdentity> identity = files_.keptIdentity(path);
        if (!identity) return;
        next.inputs.emplace_back(path, *identity);
      }
      prepared_ = std::move(next);
    }
    if (!prepared_->warm) warmUp(*prepared_, stop);
  } catch (...) {
    prepared_.reset();
    return;
  }
  prepareDrawing(root, stop);
}

void RenderEngine::prepareDrawing(const std::filesystem::path& root,
                                  const std::function<bool()>& stop) noexcept {
  try {
    if (!prepared_ || !prepared_->warm || stop()) return;
    const PreviewRenderer::Resources& resources = files_.resources(root);
    if (resources.diagrams.empty()) return;
    const std::filesystem::path library = root / resources.diagrams;
    // A request that comes meanwhile does not wait for the process: it goes on
    // warming up beside the render.
    drawing_.prepare(library, stop);
  } catch (...) {
    drawing_.reset();
  }
}

std::string RenderEngine::drawDiagram(const std::filesystem::path& root,
                                      const PreviewRenderer::Resources& resources, std::string_view source,
                                      std::string_view options, int maximumParts,
                                      std::chrono::milliseconds budget,
                                      const PreviewCancellation& cancellation) {
  if (resources.diagrams.empty()) throw RenderingError(RenderingError::unavailable);
  return drawing_.draw(root / resources.diagrams, source, options, maximumParts, budget, cancellation);
}

namespace {

// The warm-up note in sections, each starting at a level-two heading (the first
// holds what comes before the first one), so that a render waiting for the queue
// waits for one section at most.
std::vector<std::string_view> sections(std::string_view note) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t heading = note.find("\n## "); heading != std::string_view::npos;
       heading = note.find("\n## ", heading + 1)) {
    parts.push_back(note.substr(start, heading + 1 - start));
    start = heading + 1;
  }
  parts.push_back(note.substr(start));
  return parts;
}

}  // namespace

void RenderEngine::warmUp(Prepared& prepared, const std::function<bool()>& stop) {
  const std::string* note = nullptr;
  try {
    note = &files_.text(prepared.root / warmUpNoteFileName);
  } catch (const std::system_error&) {
    prepared.warm = true;  // nothing to warm up with: the scripts alone are ready
    return;
  }
  const std::vector<std::string_view> parts = sections(*note);
  ScriptContext& context = *prepared.context;
  // The callbacks stay with the context; they hold nothing of this call.
  ScriptValue image = context.function(
      [](ScriptContext& script, std::span<const ScriptValue>) { return script.undefined(); });
  ScriptValue more = context.function(
      [](ScriptContext& script, std::span<const ScriptValue>) { return script.boolean(true); });
  // A section that is still running when a note comes is ended, not waited
  // for: the context then holds the termination and is dropped below, and the
  // note is rendered in a new one.
  std::unique_ptr<ScriptEngine::Watch> watch = engine().watch(watchInterval, stop);
  for (; prepared.sectionsWarmed < parts.size(); ++prepared.sectionsWarmed) {
    if (stop()) return;
    callRenderFunction(context, parts[prepared.sectionsWarmed], {}, image, more);
    // A warm-up that threw leaves its exception pending for good: such a context
    // is of no use to a note.
    if (context.hasException()) throw RenderingError(RenderingError::unavailable);
  }
  // What the warm-up left behind is collected now rather than during a note.
  context.collectGarbage();
  prepared.warm = true;
}
