#include "extension/render_engine.h"

#include "extension/preview_renderer.h"
#include "extension/render_resources.h"
#include "extension/rendering_error.h"

namespace {

std::string fileUrl(const std::filesystem::path& path) {
  // The name scripts see in stack traces; never parsed back.
  return "file://" + std::filesystem::absolute(path).string();
}

}  // namespace

std::unique_ptr<ScriptContext> createRenderContext() {
  std::unique_ptr<ScriptContext> context = ScriptContext::create();
  if (!context) throw RenderingError(RenderingError::unavailable);
  context->evaluate(PreviewRenderer::prelude);
  return context;
}

void evaluateRenderScripts(ScriptContext& context, const std::filesystem::path& root,
                           const std::vector<std::string>& scripts, const PreviewCancellation& cancellation) {
  for (const std::string& name : scripts) {
    cancellation.check();
    const std::filesystem::path path = root / name;
    context.evaluate(readRenderResourceText(path), fileUrl(path));
    if (context.hasException()) throw RenderingError(RenderingError::unavailable);
  }
}
