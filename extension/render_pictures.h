#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/preview_attachment.h"
#include "extension/picture_cache.h"
#include "platform/script_engine.h"

// What one render lends its scripts for the pictures they draw (Mermaid
// diagrams), as the global object quickLookPictures of the render's context:
//
//   draw(source, options, maximumParts, milliseconds)
//                      the drawing library's answer for a diagram, as JSON text
//                      (drawn in a process of its own: see DrawingProcess), or
//                      {"stopped": true} past milliseconds (drawingLimit when
//                      not a number, and never more); an exception when no
//                      library can draw or the note is cancelled
//   cached(key)        the picture `cache` keeps for key, or undefined
//   keep(key, svg)     keeps a drawn picture in `cache` for later renders
//   attach(svg)        attaches the picture to this render's reply as
//                      "diagram-N" (image/svg+xml) and answers that name, or
//                      undefined when it is over the limits below
//
// Keys and pictures cross as text only, so nothing of one note's context reaches
// another's. The scripts check a picture before they keep or attach it. The
// functions run on the render's thread, inside the render call; the object must
// outlive that call.
class RenderPictures {
 public:
  static constexpr std::string_view globalName = "quickLookPictures";
  static constexpr std::string_view namePrefix = "diagram-";
  static constexpr std::string_view mimeType = "image/svg+xml";
  // One picture, and all the pictures of one reply, in bytes.
  static constexpr std::int64_t pictureLimit = 2 * 1024 * 1024;
  static constexpr std::int64_t totalLimit = 8 * 1024 * 1024;
  // The longest one drawing may take.
  static constexpr std::chrono::milliseconds drawingLimit{4000};

  // Draws one diagram: its source, the options, the most nodes and edges and
  // the time it may take, in; the library's answer out. It may throw: the
  // script then sees an exception.
  using Draw = std::function<std::string(std::string_view source, std::string_view options, int maximumParts,
                                         std::chrono::milliseconds budget)>;

  RenderPictures(PictureCache& cache, Draw draw) : cache_(cache), draw_(std::move(draw)) {}

  RenderPictures(const RenderPictures&) = delete;
  RenderPictures& operator=(const RenderPictures&) = delete;

  // Sets the global quickLookPictures of `context`.
  void lend(ScriptContext& context);

  // The pictures attached so far, handed over (kept apart from the images, whose
  // names count the images attached before them).
  PreviewAttachments take() { return std::exchange(attached_, {}); }

 private:
  ScriptValue attach(ScriptContext& context, std::string picture);

  PictureCache& cache_;
  PreviewAttachments attached_;
  Draw draw_;
  int count_ = 0;
  std::int64_t total_ = 0;
};
