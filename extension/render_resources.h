#pragma once

#include <filesystem>
#include <string>

#include "extension/preview_renderer.h"

// The renderer's trusted resource files, read whole and without limits: they ship
// with the extension. Every function fails with std::system_error carrying the
// errno of the failed call (EILSEQ for text that is not UTF-8).

// The whole file at `path`.
std::string readRenderResource(const std::filesystem::path& path);

// The whole file at `path`, which must be valid UTF-8.
std::string readRenderResourceText(const std::filesystem::path& path);

// `root`/resources.json decoded. Besides the read errors, fails with
// simdjson::simdjson_error when the text is not JSON, "scripts" is not an array of
// strings or "fonts" is not an object of strings. Other keys are ignored.
PreviewRenderer::Resources loadRenderResources(const std::filesystem::path& root);
