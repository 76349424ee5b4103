#include "extension/preview_renderer.h"

#include "core/preview_files.h"

// Minimal renderer until the script engine is in place: the document shown as text.
PreviewContent PreviewRenderer::render(const PreviewUrl& document,
                                       const PreviewCancellationPtr& cancellation) const {
  std::string text = PreviewFiles::document(document, *cancellation);
  return PreviewContent{page("<pre>" + escape(text) + "</pre>", ""), {}};
}

std::string PreviewRenderer::page(std::string_view body, std::string_view styles) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>";
  html += styles;
  html += "</style></head><body>";
  html += body;
  html += "</body></html>";
  return html;
}

std::string PreviewRenderer::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
