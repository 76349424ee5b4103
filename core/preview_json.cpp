#include "core/preview_json.h"

namespace ondemand = simdjson::ondemand;

namespace {

[[noreturn]] void fail(simdjson::error_code code) { throw simdjson::simdjson_error(code); }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The reader's own number parsing is no judge here: it refuses integers past
// 64 bits and doubles past their range, which are valid JSON all the same.
void skipNumber(ondemand::value value) {
  std::string_view token = value.raw_json_token();
  while (!token.empty() && isWhitespace(token.back())) token.remove_suffix(1);
  if (!PreviewJson::isNumber(token)) fail(simdjson::NUMBER_ERROR);
}

// The reader has already refused unescaped control characters and invalid UTF-8
// for the whole document, so only a string with escapes has anything left to
// check; unescaping it is that check. Strings without (base64, the usual large
// ones) are neither copied nor scanned twice, but they are still read past: a
// value left unread is skipped by the reader's bracket count, which takes
// `"a":"b":{}}` for a key and a nested object and so lets malformed text through.
void skipString(ondemand::value value) {
  if (value.raw_json_token().find('\\') == std::string_view::npos) {
    value.get_raw_json_string().value();
    return;
  }
  value.get_string().value();
}

}  // namespace

bool PreviewJson::isNumber(std::string_view token) noexcept {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && isDigit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

void PreviewJson::skip(ondemand::value value, int depth) {
  switch (value.type().value()) {
    case ondemand::json_type::array:
      if (depth + 1 > nestingLimit) fail(simdjson::DEPTH_ERROR);
      for (auto element : value.get_array()) skip(element.value(), depth + 1);
      return;
    case ondemand::json_type::object:
      if (depth + 1 > nestingLimit) fail(simdjson::DEPTH_ERROR);
      for (auto field : value.get_object()) {
        field.unescaped_key().value();
        skip(field.value(), depth + 1);
      }
      return;
    case ondemand::json_type::number:
      skipNumber(value);
      return;
    case ondemand::json_type::string:
      skipString(value);
      return;
    case ondemand::json_type::boolean:
      value.get_bool().value();
      return;
    case ondemand::json_type::null:
      if (!value.is_null().value()) fail(simdjson::N_ATOM_ERROR);
      return;
  }
  fail(simdjson::TAPE_ERROR);
}
