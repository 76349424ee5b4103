#include "extension/preview_renderer.h"

#include <set>
#include <string>
#include <vector>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"
#include "extension/render_engine.h"
#include "extension/render_pictures.h"
#include "extension/render_resources.h"
#include "extension/rendering_error.h"

namespace {

// The head of every page, up to the opening of its style sheet.
constexpr std::string_view pageHead =
    "<!doctype html><html><head><meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src cid:; font-src cid:; base-uri 'none'; form-action 'none'\">\n"
    "<style>";
constexpr std::string_view pageMiddle = "</style></head><body>";
constexpr std::string_view pageTail = "</body></html>";

constexpr std::string_view bodyOpening = "<div class=\"markdown-editor\"><article class=\"quorel-reset\">";
constexpr std::string_view bodyClosing = "</article></div>";
constexpr std::string_view warningOpening = "<p class=\"quicklook-warning\" role=\"status\">";
constexpr std::string_view warningClosing = "</p>";

// The scripts' way of saying that the document exceeds a limit they enforce.
constexpr std::string_view limitErrorText = "limit";

// The images of one render: the attachments and the bytes they add up to. Touched
// only from the render's thread (the host callbacks run synchronously inside it).
struct RenderAttachments {
  PreviewAttachments map;
  std::int64_t imageTotal = 0;
  std::vector<std::string> sources;  // image files looked for, found or not, once each
  std::set<std::string> named;       // the same, to find repeats
};

// The most image files one page lists as made from: a note naming thousands of
// images must not make its reply's headers grow without bound. A change to one
// past this many shows at the next render for another reason.
constexpr std::size_t sourceLimit = 512;

// The image callback: the attachment name of an accepted image, undefined for a
// refused one. Never raises a script exception.
ScriptValue attachImage(ScriptContext& context, std::span<const ScriptValue> arguments,
                        RenderAttachments& attachments, const PreviewRenderer::Sources& sources,
                        const PreviewUrl& document, const PreviewCancellation& cancellation) {
  // A reference without a string form (a Symbol, an object whose toString throws)
  // is refused like any other; its exception must not spoil the render.
  std::optional<std::string> reference =
      arguments.empty() ? context.undefined().toString() : arguments[0].toStringWithoutException();
  if (!reference) return context.undefined();
  // Listed before any limit is looked at: an image left out for the page's
  // budget is still one the page depends on.
  if (attachments.sources.size() < sourceLimit) {
    if (auto file = PreviewFiles::imageFile(*reference, document); file && attachments.named.insert(*file).second)
      attachments.sources.push_back(std::move(*file));
  }
  if (attachments.imageTotal >= PreviewFiles::imageTotalLimit) return context.undefined();

  PreviewFiles::Image image;
  try {
    image = sources.image(*reference, document, cancellation);
  } catch (...) {
    return context.undefined();  // an absent image, whatever the reason
  }
  const auto size = static_cast<std::int64_t>(image.data.size());
  if (PreviewFiles::imageTotalLimit - attachments.imageTotal < size) return context.undefined();

  std::string name =
      std::string(PreviewRenderer::imageNamePrefix) + std::to_string(attachments.map.size() + 1);
  attachments.map[name] = PreviewAttachment{std::move(image.data), std::move(image.mimeType)};
  attachments.imageTotal += size;
  return context.string(name);
}

// A required string property of the result; anything else makes the result unusable.
std::string requiredString(const ScriptValue& result, std::string_view name) {
  ScriptValue value = result.property(name);
  if (!value.isString()) throw RenderingError(RenderingError::unavailable);
  std::optional<std::string> text = value.toString();
  if (!text) throw RenderingError(RenderingError::unavailable);
  return std::move(*text);
}

}  // namespace

PreviewRenderer::Sources PreviewRenderer::Sources::system() {
  return Sources{
      [](std::string_view reference, const PreviewUrl& document, const PreviewCancellation& cancellation) {
        return PreviewFiles::image(reference, document, cancellation);
      },
      [](const PreviewCancellation& cancellation) { return PreviewFonts::load(cancellation); }};
}

PreviewContent PreviewRenderer::render(const PreviewUrl& document,
                                       const PreviewCancellationPtr& cancellation) const {
  RenderEngine engine;
  return render(document, cancellation, engine);
}

PreviewContent PreviewRenderer::render(const PreviewUrl& document,
                                       const PreviewCancellationPtr& cancellationPtr,
                                       RenderEngine& engine) const {
  const PreviewCancellation& cancellation = *cancellationPtr;
  std::string text = PreviewFiles::document(document, cancellation);

  const Resources resources = engine.files().resources(root_);
  std::unique_ptr<ScriptContext> context = engine.context(root_, resources, cancellation);
  auto watching = engine.watch(cancellation);

  RenderAttachments attachments;
  ScriptValue imageCallback =
      context->function([&](ScriptContext& script, std::span<const ScriptValue> arguments) {
        return attachImage(script, arguments, attachments, sources_, document, cancellation);
      });
  ScriptValue continuationCallback =
      context->function([&](ScriptContext& script, std::span<const ScriptValue>) {
        return script.boolean(!cancellation.isCancelled());
      });
  // Drawn pictures (diagrams) become attachments too.
  RenderPictures pictures(engine.pictures(), [&](std::string_view source, std::string_view options, int parts,
                                                 std::chrono::milliseconds budget) {
    return engine.drawDiagram(root_, resources, source, options, parts, budget, cancellation);
  });
  pictures.lend(*context);

  ScriptValue result = callRenderFunction(*context, text, messages_, imageCallback, continuationCallback);

  cancellation.check();
  if (std::optional<std::string> error = result.property("error").toString(); error == limitErrorText) {
    throw PreviewFileError(PreviewFileError::limit);
  }
  if (context->hasException() || !result.isObject()) throw RenderingError(RenderingError::unavailable);
  const std::string html = requiredString(result, "html");
  const std::string warning = requiredString(result, "warning");

  PreviewFontSnapshot fonts = sources_.fonts(cancellation);
  cancellation.check();
  const std::string styleSheet = engine.files().text(root_ / styleSheetFileName);

  if (html.find(mathMarker) != std::string::npos) {
    for (const auto& [name, path] : resources.fonts) {
      cancellation.check();
      const std::string& bytes = engine.files().bytes(root_ / path);
      attachments.map[name] = PreviewAttachment{Bytes(bytes.begin(), bytes.end()), std::string(mathFontType)};
    }
  }
  attachments.map.merge(pictures.take());
  // An image, picture or math font keeps its name; a published font of the same
  // name is dropped.
  attachments.map.merge(fonts.resources);

  std::string body;
  body.reserve(bodyOpening.size() + html.size() + bodyClosing.size() + warningOpening.size() +
               warning.size() + warningClosing.size());
  body.append(bodyOpening).append(html).append(bodyClosing);
  body.append(warningOpening).append(warning).append(warningClosing);
  PreviewContent content{page(body, styleSheet + fonts.css), std::move(attachments.map), {}, {}};
  content.sources.reserve(attachments.sources.size() + 1);
  content.sources.push_back(document.path());
  for (auto& source : attachments.sources) content.sources.push_back(std::move(source));
  return content;
}

std::string PreviewRenderer::page(std::string_view body, std::string_view styles) {
  std::string html;
  html.reserve(pageHead.size() + styles.size() + pageMiddle.size() + body.size() + pageTail.size());
  html.append(pageHead).append(styles).append(pageMiddle).append(body).append(pageTail);
  return html;
}

std::string PreviewRenderer::escape(std::string_view text) {
  // One pass gives the same result as replacing "&" first, then "<", then ">".
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}
