/*
 * Prepares a script context and runs a render in it: the prelude goes in first, then the listed
 * scripts, then the call of the function they define. The steps build on each other through the
 * context's globals, so this order must hold. A script's failure stays pending in the context;
 * loading turns it into RenderingError, while the final call leaves it to the caller.
 */
#include "extension/render_context.h"

#include "extension/rendering_error.h"

namespace {

std::string fileUrl(const std::filesystem::path& path) {
  // The name scripts see in stack traces; never parsed back.
  return "file://" + std::filesystem::absolute(path).string();
}

std::unique_ptr<ScriptContext> withPrelude(std::unique_ptr<ScriptContext> context) {
  if (!context) throw RenderingError(RenderingError::unavailable);
  context->evaluate(PreviewRenderer::prelude);
  return context;
}

}  // namespace

std::unique_ptr<ScriptContext> createRenderContext() { return withPrelude(ScriptContext::create()); }

std::unique_ptr<ScriptContext> createRenderContext(ScriptEngine& engine) {
  return withPrelude(engine.createContext());
}

void evaluateRenderScripts(ScriptContext& context, const std::filesystem::path& root,
                           const std::vector<std::string>& scripts, const PreviewCancellation& cancellation,
                           RenderResourceFiles* files) {
  for (const std::string& name : scripts) {
    cancellation.check();
    evaluateRenderScript(context, root / name, files);
  }
}

void evaluateRenderScript(ScriptContext& context, const std::filesystem::path& path,
                          RenderResourceFiles* files) {
  if (files) {
    context.evaluate(files->script(path), fileUrl(path));
  } else {
    context.evaluate(readRenderResourceText(path), fileUrl(path));
  }
  // Checked after each script, so a later one never runs on globals that a failed one left half
  // made.
  if (context.hasException()) throw RenderingError(RenderingError::unavailable);
}

ScriptValue callRenderFunction(ScriptContext& context, std::string_view text,
                               const PreviewRenderer::Messages& messages, const ScriptValue& imageCallback,
                               const ScriptValue& continuationCallback) {
  // A global that is not defined reads as undefined, and calling it leaves a
  // pending exception for the caller to find.
  ScriptValue function = context.global(PreviewRenderer::renderFunctionName);
  // The script function receives these by position, so their order must match its parameters.
  const ScriptValue arguments[] = {context.string(text), context.object(messages), imageCallback,
                                   continuationCallback};
  return function.call(arguments);
}
