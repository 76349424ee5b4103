#include "publisher/published_font_json.h"

namespace PublishedFontJson {

std::string_view rawString(simdjson::ondemand::value value) {
  simdjson::ondemand::json_type type;
  require(value.type().get(type));
  if (type != simdjson::ondemand::json_type::string) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);

  // The raw token runs from the opening quote to the next token, so the last
  // quote in it closes the string.
  const std::string_view token = value.raw_json_token();
  const auto closing = token.rfind('"');
  if (token.empty() || token.front() != '"' || closing == 0 || closing == std::string_view::npos) {
    throw simdjson::simdjson_error(simdjson::STRING_ERROR);
  }
  return token.substr(1, closing - 1);
}

std::string_view string(simdjson::ondemand::value value) {
  // The reader refuses unescaped control characters and invalid UTF-8 for the
  // whole document before it reads a value, so text without escapes is final.
  // It is read past all the same, so that the reader checks what follows it.
  const std::string_view raw = rawString(value);
  if (raw.find('\\') == std::string_view::npos) {
    simdjson::ondemand::raw_json_string consumed;
    require(value.get_raw_json_string().get(consumed));
    return raw;
  }
  std::string_view unescaped;
  require(value.get_string().get(unescaped));
  return unescaped;
}

}  // namespace PublishedFontJson
