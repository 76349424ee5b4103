/*
 * Turns a font manifest from JSON text into structs and back. Decoding first finds where the root
 * object ends, then rewinds and walks it; each object decoder loops over the fields, gathers known
 * members in optionals, skips the others and passes the optionals through required() at the end.
 * Encoding builds an ordered tree and dumps it.
 */
#include "core/preview_font_manifest.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <optional>

#include "core/preview_font_manifest_json.h"
#include "core/preview_json.h"

namespace ondemand = simdjson::ondemand;

namespace {

[[noreturn]] void fail(simdjson::error_code code) { throw simdjson::simdjson_error(code); }

// How many arrays and objects enclose the members of each object the manifest
// is made of, for PreviewJson::skip of the members it ignores.
constexpr int rootMemberDepth = 1;        // {…}
constexpr int groupsMemberDepth = 2;      // {"fonts":{…}}
constexpr int cachedFontMemberDepth = 3;  // {"customFonts":[{…}]}
// Root object, groups object, array and font object are open around a font's member, hence 4.
constexpr int fontMemberDepth = 4;        // {"fonts":{"global":[{…}]}}

// Members may come in any order, so absence is known only after an object's loop has ended; an
// optional still empty then fails the whole decode.
template <typename T>
T required(const std::optional<T>& member) {
  if (!member) fail(simdjson::NO_SUCH_FIELD);
  return *member;
}

// Copied because simdjson's view points into a buffer of the parser, which does not outlive the
// decode.
std::string text(ondemand::value value) { return std::string(value.get_string().value()); }
// A fraction or a number outside the int64 range makes value() throw instead of being rounded.
std::int64_t integer(ondemand::value value) { return value.get_int64().value(); }

// Each element is decoded before the loop moves on, since an on-demand value is readable only
// while the iterator stands at it.
template <typename Element, typename Decode>
std::vector<Element> list(ondemand::value value, Decode decode) {
  std::vector<Element> elements;
  for (auto element : value.get_array()) elements.push_back(decode(element.value()));
  return elements;
}

PreviewFont font(ondemand::value value) {
  std::optional<std::string> family;
  std::optional<std::int64_t> weight;
  for (auto field : value.get_object()) {
    std::string_view key = field.unescaped_key().value();
    if (key == "family") family = text(field.value());
    else if (key == "weight") weight = integer(field.value());
    else PreviewJson::skip(field.value(), fontMemberDepth);
  }
  return PreviewFont{required(family), required(weight)};
}

PreviewFontGroups groups(ondemand::value value) {
  std::optional<std::vector<PreviewFont>> global, editor, code;
  for (auto field : value.get_object()) {
    std::string_view key = field.unescaped_key().value();
    if (key == "global") global.emplace(list<PreviewFont>(field.value(), font));
    else if (key == "editor") editor.emplace(list<PreviewFont>(field.value(), font));
    else if (key == "code") code.emplace(list<PreviewFont>(field.value(), font));
    else PreviewJson::skip(field.value(), groupsMemberDepth);
  }
  // All three groups must be present, but each may be an empty array.
  return PreviewFontGroups{required(global), required(editor), required(code)};
}

CachedPreviewFont cachedFont(ondemand::value value) {
  std::optional<std::string> family, file, sha256;
  std::optional<std::int64_t> weight, size;
  for (auto field : value.get_object()) {
    std::string_view key = field.unescaped_key().value();
    if (key == "family") family = text(field.value());
    else if (key == "weight") weight = integer(field.value());
    else if (key == "file") file = text(field.value());
    else if (key == "sha256") sha256 = text(field.value());
    else if (key == "size") size = integer(field.value());
    else PreviewJson::skip(field.value(), cachedFontMemberDepth);
  }
  return CachedPreviewFont{required(family), required(weight), required(file), required(sha256),
                           required(size)};
}

bool isJsonWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

PreviewFontManifest decodePreviewFontManifest(simdjson::padded_string_view json) {
  ondemand::parser parser;
  // The document borrows both the parser and the padded text, so everything is decoded into owning
  // structs before this function returns.
  ondemand::document document = parser.iterate(json);

  // The reader stops at the end of the root object; whatever follows it must be
  // whitespace, or the text is not one JSON document.
  {
    ondemand::object root = document.get_object();
    std::string_view raw = root.raw_json();
    std::string_view whole(json.data(), json.length());
    // Offset of the object plus its length: for a space followed by {"a":1}{} that is 1 + 7 = 8,
    // where the second brace is found and refused.
    std::size_t end = static_cast<std::size_t>(raw.data() - whole.data()) + raw.size();
    for (char c : whole.substr(end)) {
      if (!isJsonWhitespace(c)) fail(simdjson::TRAILING_CONTENT);
    }
  }
  // raw_json() has consumed the root object; without the rewind the walk below could not start at
  // its first member.
  document.rewind();

  std::optional<std::int64_t> version;
  std::optional<PreviewFontGroups> fonts;
  std::optional<std::vector<CachedPreviewFont>> customFonts;
  for (auto field : document.get_object()) {
    std::string_view key = field.unescaped_key().value();
    if (key == "version") version = integer(field.value());
    else if (key == "fonts") fonts.emplace(groups(field.value()));
    else if (key == "customFonts") customFonts.emplace(list<CachedPreviewFont>(field.value(), cachedFont));
    else PreviewJson::skip(field.value(), rootMemberDepth);
  }
  // The version must be present but is handed on as read, not compared with a known number.
  return PreviewFontManifest{required(version), required(fonts), required(customFonts)};
}

PreviewFontManifest PreviewFontManifest::decode(std::string_view json) {
  // simdjson reads in blocks past the end of the text, so it needs a copy with spare bytes behind
  // it.
  simdjson::padded_string padded(json);
  return decodePreviewFontManifest(padded);
}

namespace {

nlohmann::ordered_json encodeFonts(const std::vector<PreviewFont>& fonts) {
  // Made an array up front so that an empty list is written as []; a default-constructed value
  // would be written as null, which list() refuses on decoding.
  auto array = nlohmann::ordered_json::array();
  for (const auto& font : fonts) {
    nlohmann::ordered_json entry;
    entry["family"] = font.family;
    entry["weight"] = font.weight;
    array.push_back(std::move(entry));
  }
  return array;
}

}  // namespace

std::string PreviewFontManifest::encode() const {
  // ordered_json keeps insertion order, so the order of the assignments here is the order in the
  // output, and equal manifests give equal text.
  nlohmann::ordered_json groups;
  groups["global"] = encodeFonts(fonts.global);
  groups["editor"] = encodeFonts(fonts.editor);
  groups["code"] = encodeFonts(fonts.code);

  auto custom = nlohmann::ordered_json::array();
  for (const auto& font : customFonts) {
    nlohmann::ordered_json entry;
    entry["family"] = font.family;
    entry["weight"] = font.weight;
    entry["file"] = font.file;
    entry["sha256"] = font.sha256;
    entry["size"] = font.size;
    custom.push_back(std::move(entry));
  }

  nlohmann::ordered_json manifest;
  manifest["version"] = version;
  manifest["fonts"] = std::move(groups);
  manifest["customFonts"] = std::move(custom);
  // Without arguments dump() writes compact text on one line, and it throws if a string is not
  // valid UTF-8.
  return manifest.dump();
}
