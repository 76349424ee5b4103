#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "extension/render_resources.h"
#include "platform/script_engine.h"

// The drawing library's own context, kept from one drawing to the next inside
// the drawing process (see DrawingProcess and DrawCommand): its layout engine
// takes about half a second to initialize, far more than a drawing, so it is
// made once (ahead of a request when the renderer is idle) instead of for every
// diagram. Text goes in and out: a diagram's source and the drawing options go
// in, the library's answer comes out as JSON text ({"svg": …}, {"error": "…"} or
// {"tooLarge": true}). A drawing that leaves an exception behind drops the
// context; the next drawing makes a new one. Not thread-safe: used on one
// thread, like the engine it draws with.
class DiagramDrawing {
 public:
  // The library's entry point, which the library script defines:
  //   quickLookDiagrams.draw(source, optionsJson, maximumParts) -> JSON text
  static constexpr std::string_view entryName = "quickLookDiagrams";
  // What the library draws while it is prepared, one small diagram of each kind
  // it draws, so that its layout engine is initialized and its code warm before
  // the first note needs them.
  static constexpr std::string_view warmUpSources[] = {
      "graph TD\n  A[a] --> B{b}\n  B -->|c| C",
      "sequenceDiagram\n  A->>B: a\n  B-->>A: b",
      "classDiagram\n  class A {\n    +a()\n  }\n  A <|-- B",
      "stateDiagram-v2\n  [*] --> A\n  A --> B : b\n  B --> [*]",
      "erDiagram\n  A ||--o{ B : has",
      "xychart-beta\n  x-axis [a, b]\n  bar [1, 2]",
  };

  // Whether a context with the library at `path` (unchanged since) is ready.
  bool ready(const std::filesystem::path& path) const;

  // Makes the context for the library at `path` unless one is ready: the prelude,
  // the library, and the first `warmUps` of the warm-up drawings (all of them
  // are worth their time only ahead of a request; the first starts the layout
  // engine). `engine` must outlive the context. While
  // a Watch of the engine lives, a stopped preparation leaves nothing. Fails with
  // std::system_error (the library cannot be read) or RenderingError (it throws).
  void prepare(ScriptEngine& engine, RenderResourceFiles& files, const std::filesystem::path& path,
               std::size_t warmUps);

  // The library's answer for `source`, making the context first (without the
  // warm-up) when none is ready.
  // Fails as prepare(), and with RenderingError when the drawing left an
  // exception (the context is then dropped).
  std::string draw(ScriptEngine& engine, RenderResourceFiles& files, const std::filesystem::path& path,
                   std::string_view source, std::string_view options, int maximumParts);

  // Drops the context (and what it holds).
  void reset() noexcept;

 private:
  std::string call(std::string_view source, std::string_view options, int maximumParts);

  std::filesystem::path path_;
  std::optional<FileIdentity> identity_;
  std::unique_ptr<ScriptContext> context_;
};
