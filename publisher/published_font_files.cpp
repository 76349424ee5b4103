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

PublishedFontFile decodeFile(simdjson::ondemand::value value) {
  simdjson::ondemand::object object;
  require(value.get_object().get(object));
  std::optional<std::string> file;
  std::optional<Bytes> data;
  for (auto field : object) {
    std::string_view key;
    require(field.unescaped_key().get(key));
    simdjson::ondemand::value member;
    require(field.value().get(member));
    if (key == "file") {
      file.emplace(PublishedFontJson::string(member));
    } else if (key == "data") {
      data = Base64::decode(PublishedFontJson::string(member));
      if (!data) throw simdjson::simdjson_error(simdjson::STRING_ERROR);
    } else {
      PreviewJson::skip(member, entryMemberDepth);
    }
  }
  if (!file || !data) throw simdjson::simdjson_error(simdjson::NO_SUCH_FIELD);
  return PublishedFontFile{std::move(*file), std::move(*data)};
}

}  // namespace

PublishedFontFiles PublishedFontFiles::decode(simdjson::ondemand::value value) {
  simdjson::ondemand::array array;
  require(value.get_array().get(array));
  PublishedFontFiles result;
  for (auto element : array) {
    simdjson::ondemand::value item;
    require(element.get(item));
    result.files.push_back(decodeFile(item));
  }
  return result;
}
