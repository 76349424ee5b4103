/*
 * Splits a reply at the boundary named in its header and hands back each part with its type, its
 * id and its decoded body. Every body is taken as base64, whatever the part's headers say, and one
 * that does not decode comes back empty. A text without a boundary gives no parts, so callers
 * check for that before they index.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/base64.h"

// Reads an MHTML reply back into its parts, the way a browser would split it.
namespace mhtml_parts {

struct Part {
  std::string contentType;
  std::string contentId;  // without the angle brackets
  std::string body;       // decoded
};

inline std::string headerValue(const std::string& headers, const std::string& name) {
  const std::size_t at = headers.find(name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 2;
  // When no line break follows, the count is huge and substr stops at the end of the text.
  return headers.substr(start, headers.find("\r\n", start) - start);
}

// The parts of an MHTML reply, in order; the page is the first.
inline std::vector<Part> partsOf(const std::string& mhtml) {
  const std::string marker = "boundary=\"";
  const std::size_t at = mhtml.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t from = at + marker.size();
  const std::string boundary = "--" + mhtml.substr(from, mhtml.find('"', from) - from);
  std::vector<Part> parts;
  // The closing delimiter has "--" after the boundary instead of a line break, so it never matches
  // and the loop ends there.
  std::size_t position = mhtml.find(boundary + "\r\n");
  while (position != std::string::npos) {
    const std::size_t start = position + boundary.size() + 2;
    const std::size_t end = mhtml.find("\r\n" + boundary, start);
    if (end == std::string::npos) break;
    const std::string part = mhtml.substr(start, end - start);
    const std::size_t split = part.find("\r\n\r\n");
    // Keeps the line break of the last header, so each value has an end to be found.
    const std::string headers = part.substr(0, split + 2);
    std::string base64;
    for (char c : part.substr(split + 4)) {
      if (c != '\r' && c != '\n') base64 += c;
    }
    const auto bytes = Base64::decode(base64);
    std::string id = headerValue(headers, "Content-ID");
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    parts.push_back({headerValue(headers, "Content-Type"), id, bytes ? std::string(bytes->begin(), bytes->end()) : ""});
    // Steps over the line break only: the delimiter that ended this part also opens the next one.
    position = mhtml.find(boundary + "\r\n", end + 2);
  }
  return parts;
}

}  // namespace mhtml_parts
