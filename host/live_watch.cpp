#include "host/live_watch.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "core/preview_files.h"
#include "platform/ascii.h"
#include "platform/percent_decoding.h"

namespace LiveWatch {

namespace {

// How far one reference is looked for from where it starts, in bytes: longer than
// any path (PATH_MAX) and any sensible alternative text, and short enough that a
// note made of openers without closers is scanned in linear time.
constexpr size_t scanLimit = 4096;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isRemote(std::string_view reference) {
  if (reference.starts_with("//")) return true;
  // A scheme: a letter, then letters, digits, "+", "-", "." up to a ":".
  if (reference.empty() || !((Ascii::lower(reference[0]) >= 'a' && Ascii::lower(reference[0]) <= 'z')))
    return false;
  for (const char c : reference) {
    if (c == ':') return true;
    const char l = Ascii::lower(c);
    if (!((l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

// A link destination starting at `at`: "<...>" or a run without spaces whose
// parentheses balance. Empty when there is none.
std::string_view destination(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size()) return {};
  text = text.substr(0, std::min(text.size(), at + scanLimit));
  if (text[at] == '<') {
    const size_t close = text.find_first_of(">\n", at + 1);
    if (close == std::string_view::npos || text[close] != '>') return {};
    return text.substr(at + 1, close - at - 1);
  }
  size_t end = at;
  int depth = 0;
  for (; end < text.size() && !isSpace(text[end]); ++end) {
    // Destinations nest parentheses 32 deep at most, as CommonMark has it.
    if (text[end] == '(' && ++depth > 32) return {};
    if (text[end] == ')' && depth-- == 0) break;
  }
  return text.substr(at, end - at);
}

// For each "[" of `text`, the index of the "]" that closes it (nested brackets
// balanced, backslash escapes skipped), or npos; found in one pass with a stack,
// so that a note of openers without closers costs no more than any other.
std::vector<size_t> closingBrackets(std::string_view text) {
  std::vector<size_t> closes(text.size(), std::string_view::npos);
  std::vector<size_t> open;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '[') {
      open.push_back(at);
    } else if (text[at] == ']' && !open.empty()) {
      closes[open.back()] = at;
      open.pop_back();
    }
  }
  return closes;
}

void addImage(std::string_view text, size_t bang, const std::vector<size_t>& closes,
              std::vector<std::string_view>& out) {
  const size_t open = bang + 1;
  if (open + 1 < text.size() && text[open + 1] == '[') {
    // "![[file|size]]": up to "|" or "]]", on one line, without brackets.
    const std::string_view rest = text.substr(open + 2, scanLimit);
    const size_t close = rest.find_first_of("[]|\n");
    if (close != std::string_view::npos && rest[close] != '\n' && rest[close] != '[') {
      out.push_back(rest.substr(0, close));
    }
    return;
  }
  const size_t close = closes[open];
  if (close != std::string_view::npos && close - open <= scanLimit && close + 1 < text.size() &&
      text[close + 1] == '(') {
    const auto reference = destination(text, close + 2);
    if (!reference.empty()) out.push_back(reference);
  }
}

void addDefinition(std::string_view line, std::vector<std::string_view>& out) {
  size_t at = 0;
  while (at < line.size() && at < 3 && line[at] == ' ') ++at;
  if (at >= line.size() || line[at] != '[') return;
  const size_t close = line.find("]:", at + 1);
  if (close == std::string_view::npos || line[at + 1] == '^') return;  // footnotes are not links
  const auto reference = destination(line, close + 2);
  if (!reference.empty()) out.push_back(reference);
}

void addImgTag(std::string_view text, size_t at, std::vector<std::string_view>& out) {
  // The tag ends at its ">", or where another tag begins.
  const std::string_view window = text.substr(at, scanLimit);
  const size_t end = window.find_first_of("<>", 1);
  const std::string_view tag = window.substr(0, end);
  for (size_t i = 4; i + 4 < tag.size(); ++i) {
    if (!isSpace(tag[i - 1]) || Ascii::lower(tag[i]) != 's' || Ascii::lower(tag[i + 1]) != 'r' ||
        Ascii::lower(tag[i + 2]) != 'c')
      continue;
    size_t value = i + 3;
    while (value < tag.size() && isSpace(tag[value])) ++value;
    if (value >= tag.size() || tag[value] != '=') continue;
    ++value;
    while (value < tag.size() && isSpace(tag[value])) ++value;
    if (value >= tag.size()) return;
    if (tag[value] == '"' || tag[value] == '\'') {
      const size_t close = tag.find(tag[value], value + 1);
      if (close != std::string_view::npos) out.push_back(tag.substr(value + 1, close - value - 1));
    } else {
      size_t stop = value;
      while (stop < tag.size() && !isSpace(tag[stop])) ++stop;
      out.push_back(tag.substr(value, stop - value));
    }
    return;
  }
}

bool isImageName(const std::filesystem::path& file) {
  const std::string extension = Ascii::lowered(file.extension().string());
  return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".gif" ||
         extension == ".webp";
}

// The file `reference` names from `folder` when the renderer could attach it.
std::optional<std::filesystem::path> attachable(std::string_view reference,
                                                const std::filesystem::path& folder) {
  reference = reference.substr(0, reference.find_first_of("?#"));
  if (reference.empty() || reference.size() > static_cast<size_t>(PreviewFiles::imageReferenceLimit)) {
    return std::nullopt;
  }
  const auto path = PercentDecoding::decode(reference);
  if (!path || path->empty() || path->front() == '/') return std::nullopt;
  const std::filesystem::path relative = std::filesystem::path(*path).lexically_normal();
  if (relative.empty() || *relative.begin() == ".." || !isImageName(relative)) return std::nullopt;
  if (std::distance(relative.begin(), relative.end()) > PreviewFiles::imagePathPieceLimit)
    return std::nullopt;
  return folder / relative;
}

}  // namespace

std::vector<std::string_view> imageReferences(std::string_view text) {
  std::vector<std::string_view> found;
  const std::vector<size_t> closes = closingBrackets(text);
  size_t lineStart = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (at == lineStart) {
      const size_t end = text.find('\n', at);
      addDefinition(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at),
                    found);
      lineStart = end == std::string_view::npos ? text.size() : end + 1;
    }
    if (text[at] == '!' && at + 1 < text.size() && text[at + 1] == '[') {
      addImage(text, at, closes, found);
    } else if (text[at] == '<' && at + 4 < text.size() && Ascii::lower(text[at + 1]) == 'i' &&
               Ascii::lower(text[at + 2]) == 'm' && Ascii::lower(text[at + 3]) == 'g' &&
               isSpace(text[at + 4])) {
      addImgTag(text, at, found);
    }
  }
  std::erase_if(found, [](std::string_view reference) { return isRemote(reference); });
  return found;
}

std::vector<std::filesystem::path> filesToWatch(const std::filesystem::path& note, std::string_view text) {
  const auto normal = note.lexically_normal();
  const auto folder = normal.parent_path();
  std::vector<std::filesystem::path> files{normal};
  std::set<std::filesystem::path> seen{normal};
  for (const auto reference : imageReferences(text)) {
    auto file = attachable(reference, folder);
    if (file && seen.insert(*file).second) files.push_back(std::move(*file));
  }
  return files;
}

std::vector<std::filesystem::path> foldersToWatch(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> folders;
  std::set<std::filesystem::path> seen;
  for (const auto& file : files) {
    if (folders.size() == folderLimit) break;
    auto folder = file.parent_path();
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace LiveWatch
