#include "publisher/published_font_files.h"

#include <optional>

#include "core/preview_json.h"
#include "platform/base64.h"
#include "publisher/published_font_json.h"

using PublishedFontJson::require;

namespace {

// Arrays and objects around the members of a `files` entry: the input itself,
// `files`, the entry.
constexpr int entryMemberDepth = 3;

// Decodes the base64 of a `data` string into the document, over the string's own
// text: in place when the text has no escapes (the decoder reads each group
// before it writes the shorter bytes), else from the reader's unescaped copy.
std::span<const std::uint8_t> decodeData(simdjson::ondemand::value value, std::span<std::uint8_t> document) {
  const std::string_view raw = PublishedFontJson::rawString(value);
  const auto offset = static_cast<std::size_t>(raw.data() - reinterpret_cast<const char*>(document.data()));
  std::uint8_t* const out = document.data() + offset;
  const std::string_view text = PublishedFontJson::string(value);
  const std::optional<std::size_t> size = Base64::decode(text, out);
  if (!size) throw simdjson::simdjson_error(simdjson::STRING_ERROR);
  return {out, *size};
}

PublishedFontFile decodeFile(simdjson::ondemand::value value, std::span<std::uint8_t> document) {
  simdjson::ondemand::object object;
  require(value.get_object().get(object));
  std::optional<std::string> file;
  std::optional<std::span<const std::uint8_t>> data;
  for (auto field : object) {
    std::string_view key;
    require(field.unescaped_key().get(key));
    simdjson::ondemand::value member;
    require(field.value().get(member));
    if (key == "file") {
      file.emplace(PublishedFontJson::string(member));
    } else if (key == "data") {
      data = decodeData(member, document);
    } else {
      PreviewJson::skip(member, entryMemberDepth);
    }
  }
  if (!file || !data) throw simdjson::simdjson_error(simdjson::NO_SUCH_FIELD);
  return PublishedFontFile{std::move(*file), *data};
}

}  // namespace

PublishedFontFiles PublishedFontFiles::decode(simdjson::ondemand::value value,
                                              std::span<std::uint8_t> document) {
  simdjson::ondemand::array array;
  require(value.get_array().get(array));
  PublishedFontFiles result;
  for (auto element : array) {
    simdjson::ondemand::value item;
    require(element.get(item));
    result.files.push_back(decodeFile(item, document));
  }
  return result;
}
