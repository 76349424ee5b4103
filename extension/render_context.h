#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/preview_cancellation.h"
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
