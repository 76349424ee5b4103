#include "publisher/published_font_json.h"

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
  // One pass looks for escapes and for unescaped control characters, which are
  // not JSON but which the reader lets through raw, so they are refused here.
  // (Written without an early exit so that it vectorizes: base64 strings are
  // tens of megabytes.)
  bool escape = false;
  bool control = false;
  for (const char c : raw) {
    escape |= c == '\\';
    control |= static_cast<unsigned char>(c) < 0x20;
  }
  if (!escape) {
    if (control) throw simdjson::simdjson_error(simdjson::UNESCAPED_CHARS);
    return raw;
  }
  std::string_view unescaped;
  require(value.get_string().get(unescaped));
  return unescaped;
}

}  // namespace PublishedFontJson
