#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/preview_cancellation.h"
#include "core/preview_files.h"
#include "core/preview_font_snapshot.h"
#include "core/preview_url.h"
#include "extension/preview_content.h"

class RenderEngine;

// Turns one Markdown file into one self-contained page by running the render
// scripts of its resource directory in a fresh script engine. An immutable value:
// the render resource directory, the message table chosen for the request, and
// where images and published fonts come from; copies may be used from any thread,
// and one value serves any number of renders.
class PreviewRenderer {
 public:
  using Messages = std::map<std::string, std::string>;

  // The decoded resources.json: the render scripts in evaluation order, and the
  // math fonts (attachment name to path), all relative to the resource directory.
  struct Resources {
    std::vector<std::string> scripts;
    std::map<std::string, std::string> fonts;
    // The drawing library's script, evaluated only in a render that draws a
    // picture; empty when the resources have none.
    std::string diagrams;
  };

  // Where a render gets what lies outside its resource directory. The defaults are
  // PreviewFiles::image and PreviewFonts::load; tests put fakes in their place.
  struct Sources {
    // An acceptable image for a reference from the document, or a failure (any
    // failure only means the image is left out).
    std::function<PreviewFiles::Image(std::string_view reference, const PreviewUrl& document,
                                      const PreviewCancellation& cancellation)>
        image;
    // The published fonts; never fails.
    std::function<PreviewFontSnapshot(const PreviewCancellation& cancellation)> fonts;

    static Sources system();
  };

  // Files of the resource directory, besides the scripts and fonts it lists.
  static constexpr std::string_view resourcesFileName = "resources.json";
  static constexpr std::string_view styleSheetFileName = "preview.css";
  static constexpr std::string_view languagesFileName = "languages.json";
  // The global function the scripts define and every render calls.
  static constexpr std::string_view renderFunctionName = "quickLookRender";
  static constexpr std::string_view mathFontType = "font/woff2";
  static constexpr std::string_view imageNamePrefix = "image-";
  // The opening of a class attribute whose value begins with "katex": math on the page.
  static constexpr std::string_view mathMarker = "class=\"katex";

  // Evaluated first in every fresh engine: the few browser globals the render
  // scripts expect. setTimeout never runs its callback, so a render is the single
  // synchronous call and the engine needs no event loop.
  static constexpr std::string_view prelude =
      "var window = globalThis;\n"
      "var console = {log() {}, warn() {}, error() {}};\n"
      "var performance = {now: () => Date.now()};\n"
      "var setTimeout = () => 0;\n"
      "var clearTimeout = () => {};\n"
      "class TextEncoder {\n"
      "    encode(value) { return Uint8Array.from(unescape(encodeURIComponent(value)), c => c.charCodeAt(0)); }\n"
      "}\n"
      "class TextDecoder {\n"
      "    decode(bytes) { return decodeURIComponent(escape(Array.from(bytes, c => String.fromCharCode(c)).join(\"\"))); }\n"
      "}";

  // The message used when neither the asked key nor `fallbackMessageKey` is in the table.
  static constexpr std::string_view fallbackMessageKey = "failed";
  static constexpr std::string_view builtInMessage = "Markdown preview unavailable";

  PreviewRenderer(std::filesystem::path root, Messages messages, Sources sources = Sources::system())
      : root_(std::move(root)), messages_(std::move(messages)), sources_(std::move(sources)) {}

  const std::filesystem::path& root() const noexcept { return root_; }
  const Messages& messages() const noexcept { return messages_; }

  // Renders the Markdown file at `document` in an engine instance of its own.
  // Synchronous; runs the whole script engine on the calling thread, and consults `cancellation` between steps (before
  // each script, whenever the scripts ask, after the render call, before each math
  // font), failing with PreviewFileError(unavailable) once it is raised. Fails with
  // PreviewFileError (document unusable, too long, not text; the scripts report
  // "limit"), RenderingError (no engine, a script threw, unusable result),
  // std::system_error (a resource file missing or unreadable) or
  // simdjson::simdjson_error (resources.json malformed). Nothing survives a failure.
  PreviewContent render(const PreviewUrl& document, const PreviewCancellationPtr& cancellation) const;

  // The same render with what `engine` keeps between renders: its engine instance,
  // its resource files and its prepared context. While a script runs, a raised
  // `cancellation` ends it within RenderEngine::watchInterval. Runs on the thread
  // that owns `engine`.
  PreviewContent render(const PreviewUrl& document, const PreviewCancellationPtr& cancellation,
                        RenderEngine& engine) const;

  // The text for `key`: the table's text for it (even an empty one), else the
  // table's text for "failed", else "Markdown preview unavailable". Never fails.
  static std::string message(std::string_view key, const Messages& messages);

  // The complete page around `body`, with `styles` as its only style sheet, under a
  // policy that admits inline styles and cid: images and fonts, and nothing else.
  // Both are inserted unchanged. Never fails.
  static std::string page(std::string_view body, std::string_view styles);

  // `text` with "&", "<" and ">" escaped, for HTML element content (not for
  // attribute values: quotes are left alone). Never fails.
  static std::string escape(std::string_view text);

 private:
  std::filesystem::path root_;
  Messages messages_;
  Sources sources_;
};
