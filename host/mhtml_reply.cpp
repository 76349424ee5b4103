/*
 * Parses a multipart/related text in one forward pass: the root headers give the boundary, size,
 * sources and notice, then each delimited part is split into headers and body and decoded. The
 * first part becomes the page, and later ones are filed under their Content-ID, where attachment()
 * looks them up. The helpers return views into the input or into a Headers list, which must
 * outlive them; what the reply keeps is copied. A broken structure or body ends the whole read
 * with nothing, while an unusable size or source is merely passed over.
 */
#include "host/mhtml_reply.h"

#include <charconv>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/base64.h"
#include "platform/percent_decoding.h"

namespace {

constexpr int largestSize = 10000;  // pixels; anything larger is not a preview

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// One header block, lines unfolded, names as written.
using Headers = std::vector<std::pair<std::string_view, std::string>>;

// Names stay views into `block`, while values are owned strings because unfolding may have to join
// several lines into one.
Headers parseHeaders(std::string_view block) {
  Headers headers;
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(at, end - at);
    at = end + 1;
    if (trim(line).empty()) continue;
    // A folded line continues the value before it, joined by one space: "multipart/related;"
    // followed by an indented "boundary=x" becomes "multipart/related; boundary=x".
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().second += ' ';
      headers.back().second += trim(line);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(trim(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return headers;
}

// The first header of that name wins. An absent header and an empty one both give an empty view;
// any other result points into `headers`, which must stay alive and unchanged meanwhile.
std::string_view header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (Ascii::equalFolded(key, name)) return value;
  }
  return {};
}

// The value of parameter `name` in a header value such as
// multipart/related; type="text/html"; boundary="xyz". Quoted values may hold ";".
std::string_view parameter(std::string_view value, std::string_view name) {
  size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    const size_t keyStart = at + 1;
    const size_t equals = value.find('=', keyStart);
    if (equals == std::string_view::npos) return {};
    const std::string_view key = trim(value.substr(keyStart, equals - keyStart));
    size_t valueStart = equals + 1;
    while (valueStart < value.size() && (value[valueStart] == ' ' || value[valueStart] == '\t')) ++valueStart;
    std::string_view text;
    if (valueStart < value.size() && value[valueStart] == '"') {
      const size_t close = value.find('"', valueStart + 1);
      if (close == std::string_view::npos) return {};
      text = value.substr(valueStart + 1, close - valueStart - 1);
      // The search for the next separator resumes at the closing quote, so boundary="a;b" yields
      // a;b instead of being cut at its semicolon.
      at = value.find(';', close);
    } else {
      at = value.find(';', valueStart);
      text = trim(
          value.substr(valueStart, at == std::string_view::npos ? std::string_view::npos : at - valueStart));
    }
    if (Ascii::equalFolded(key, name)) return text;
  }
  return {};
}

// The whole text must be one number within range: "800" gives 800, while "800px", "0", "10001", an
// empty text and a number too large for int all give the fallback.
int pixels(std::string_view text, int fallback) {
  text = trim(text);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > largestSize)
    return fallback;
  return value;
}

std::optional<std::string> decodeBody(std::string_view body, std::string_view encoding) {
  if (!Ascii::equalFolded(trim(encoding), "base64")) return std::string(body);
  std::string packed;
  packed.reserve(body.size());
  for (const char c : body) {
    // Base64 in a message body is usually wrapped into lines, so the pieces are joined before
    // decoding.
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') packed += c;
  }
  auto bytes = Base64::decode(packed);
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Splits a header block from its body at the first empty line.
std::optional<std::pair<std::string_view, std::string_view>> splitPart(std::string_view text) {
  // A part may have no headers at all: it starts with the empty line.
  if (text.starts_with("\r\n")) return std::pair{text.substr(0, 0), text.substr(2)};
  if (text.starts_with("\n")) return std::pair{text.substr(0, 0), text.substr(1)};
  size_t blank = text.find("\r\n\r\n");
  size_t skip = 4;
  const size_t bare = text.find("\n\n");
  // Whichever form of empty line comes first ends the headers; otherwise a "\n\n" header break
  // could be missed in favour of a "\r\n\r\n" further down in the body.
  if (bare != std::string_view::npos && (blank == std::string_view::npos || bare < blank)) {
    blank = bare;
    skip = 2;
  }
  if (blank == std::string_view::npos) return std::nullopt;
  // Half of the break stays with the headers as the end of their last line. For "A: b\r\n\r\nxyz",
  // blank is 4 and skip is 4, so the headers are the first 6 characters and the body starts at 8.
  return std::pair{text.substr(0, blank + skip / 2), text.substr(blank + skip)};
}

}  // namespace

const MhtmlReply::Part* MhtmlReply::attachment(std::string_view cidUri) const {
  if (cidUri.size() < 4 || !Ascii::equalFolded(cidUri.substr(0, 4), "cid:")) return nullptr;
  const std::string_view name = cidUri.substr(4);
  // The name is tried as written first, so an ID that itself contains a percent sign is still
  // found; only then is "image%201" looked up as "image 1". The pointer returned leads into
  // `parts` and lasts no longer than that entry.
  auto found = parts.find(std::string(name));
  if (found == parts.end()) {
    const auto decoded = PercentDecoding::decode(name);
    if (decoded) found = parts.find(*decoded);
  }
  return found == parts.end() ? nullptr : &found->second;
}

std::optional<MhtmlReply> readMhtmlReply(std::string_view mhtml) {
  const auto root = splitPart(mhtml);
  if (!root) return std::nullopt;
  const Headers rootHeaders = parseHeaders(root->first);
  const std::string_view type = header(rootHeaders, "Content-Type");
  const std::string_view boundary = parameter(type, "boundary");
  // The media type is compared without its parameters, and an empty boundary is refused because
  // the delimiter would then be a bare "--", which ordinary text may contain.
  if (boundary.empty() || !Ascii::equalFolded(trim(type.substr(0, type.find(';'))), "multipart/related"))
    return std::nullopt;

  MhtmlReply reply;
  reply.width = pixels(header(rootHeaders, "X-Content-Width"), MhtmlReply::defaultWidth);
  reply.height = pixels(header(rootHeaders, "X-Content-Height"), MhtmlReply::defaultHeight);
  for (const auto& [key, value] : rootHeaders) {
    if (Ascii::equalFolded(key, "X-Source-File")) {
      auto path = PercentDecoding::decodeBytes(value);
      // A zero byte would end the path early wherever it is passed on as a C string, naming
      // another file than the one checked here.
      if (path && path->starts_with('/') && path->find('\0') == std::string::npos) reply.sources.emplace_back(*path);
    } else if (Ascii::equalFolded(key, "X-Notice")) {
      // isNotice() tests for an empty key, so a value that is empty or cannot be decoded becomes
      // "failed"; otherwise the notice would pass for a page of the note.
      reply.notice = PercentDecoding::decodeBytes(value).value_or("failed");
      if (reply.notice.empty()) reply.notice = "failed";
    }
  }

  const std::string delimiter = "--" + std::string(boundary);
  const std::string_view body = root->second;
  size_t at = body.find(delimiter);
  bool first = true;
  while (at != std::string_view::npos) {
    size_t start = at + delimiter.size();
    if (body.substr(start, 2) == "--") break;  // the closing delimiter
    const size_t lineEnd = body.find('\n', start);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    start = lineEnd + 1;
    // A delimiter counts only at the start of a line.
    size_t next = body.find("\n" + delimiter, start);
    // Each part needs a delimiter after it, so a reply cut off midway is rejected as a whole
    // rather than shown with a truncated page or image.
    if (next == std::string_view::npos) return std::nullopt;
    // The line break before a delimiter belongs to the delimiter.
    std::string_view text = body.substr(start, next - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const auto split = splitPart(text);
    if (!split) return std::nullopt;
    const Headers headers = parseHeaders(split->first);
    auto data = decodeBody(split->second, header(headers, "Content-Transfer-Encoding"));
    if (!data) return std::nullopt;
    // The content type is copied because `headers` lives only for this round of the loop.
    MhtmlReply::Part part{std::string(header(headers, "Content-Type")), std::move(*data)};
    if (first) {
      reply.page = std::move(part);
      first = false;
    } else {
      std::string_view id = trim(header(headers, "Content-ID"));
      if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
      // A part without an ID cannot be referred to and is dropped; of two parts with the same ID,
      // emplace keeps the earlier.
      if (!id.empty()) reply.parts.emplace(std::string(id), std::move(part));
    }
    // Steps over the line feed found with the delimiter, so that `at` again points at its first
    // dash as the top of the loop expects.
    at = next + 1;
  }
  // Still set when the body had no delimiter, or the closing one came first: there is no page to
  // show.
  if (first) return std::nullopt;
  return reply;
}
