#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/preview_cancellation.h"
#include "platform/script_engine.h"

// Preparing the script engine for one render. The context lives for that render
// only: nothing of an earlier render (globals, caches, exceptions) is visible.

// A fresh context in which the bootstrap prelude has run. The prelude is not
// tested for an exception: one would stay pending and fail the render at the next
// test. Fails with RenderingError(unavailable) when no context can be created.
std::unique_ptr<ScriptContext> createRenderContext();

// Evaluates `root`/name for each of `scripts`, in order, each under its file URL.
// Before each script `cancellation` is checked (PreviewFileError(unavailable)); a
// script missing or not UTF-8 fails with std::system_error; after each script a
// pending exception fails with RenderingError(unavailable), and the scripts after
// it are never read.
void evaluateRenderScripts(ScriptContext& context, const std::filesystem::path& root,
                           const std::vector<std::string>& scripts, const PreviewCancellation& cancellation);
