#pragma once

#include <simdjson.h>

#include "core/preview_font_manifest.h"

// Decoding of a manifest from text the caller has already padded for the JSON
// reader, so that a large document (the publication input) is parsed where it
// lies, without a copy. Same rules and errors as PreviewFontManifest::decode.
PreviewFontManifest decodePreviewFontManifest(simdjson::padded_string_view json);
