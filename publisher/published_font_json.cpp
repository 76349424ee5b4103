#include "publisher/published_font_json.h"

#include <algorithm>

namespace PublishedFontJson {

using simdjson::ondemand::json_type;

void check(simdjson::ondemand::value value) {
  json_type type;
  require(value.type().get(type));
  switch (type) {
    case json_type::object: {
      simdjson::ondemand::object object;
      require(value.get_object().get(object));
      for (auto field : object) {
        std::string_view key;
        require(field.unescaped_key().get(key));
        simdjson::ondemand::value member;
        require(field.value().get(member));
        check(member);
      }
      return;
    }
    case json_type::array: {
      simdjson::ondemand::array array;
      require(value.get_array().get(array));
      for (auto element : array) {
        simdjson::ondemand::value item;
        require(element.get(item));
        check(item);
      }
      return;
    }
    case json_type::string:
      string(value);
      return;
    case json_type::number: {
      simdjson::ondemand::number number;
      require(value.get_number().get(number));
      return;
    }
    case json_type::boolean: {
      bool flag;
      require(value.get_bool().get(flag));
      return;
    }
    case json_type::null: {
      bool null;
      require(value.is_null().get(null));
      if (!null) throw simdjson::simdjson_error(simdjson::N_ATOM_ERROR);
      return;
    }
  }
  throw simdjson::simdjson_error(simdjson::TAPE_ERROR);
}

std::string_view string(simdjson::ondemand::value value) {
  json_type type;
  require(value.type().get(type));
  if (type != json_type::string) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);

  // The raw token runs from the opening quote to the next token, so the last
  // quote in it closes the string.
  std::string_view token;
  token = value.raw_json_token();
  const auto closing = token.rfind('"');
  if (token.empty() || token.front() != '"' || closing == 0 || closing == std::string_view::npos) {
    throw simdjson::simdjson_error(simdjson::STRING_ERROR);
  }
  const std::string_view raw = token.substr(1, closing - 1);
  if (raw.find('\\') == std::string_view::npos) {
    // Unescaped control characters are not JSON; the reader lets them through
    // raw, so they are refused here. The smallest byte tells: a plain minimum
    // over the bytes vectorizes, which matters for base64 strings of tens of
    // megabytes.
    unsigned char lowest = 0xff;
    for (const char c : raw) lowest = std::min(lowest, static_cast<unsigned char>(c));
    if (lowest < 0x20) throw simdjson::simdjson_error(simdjson::UNESCAPED_CHARS);
    return raw;
  }
  std::string_view unescaped;
  require(value.get_string().get(unescaped));
  return unescaped;
}

}  // namespace PublishedFontJson
