#include "publisher/published_font_input.h"

#include <string_view>

#include "core/preview_json.h"
#include "publisher/published_font_json.h"

using PublishedFontJson::require;

namespace {

constexpr std::string_view filesMember = "files";

// Arrays and objects around a member of the input: the input itself.
constexpr int memberDepth = 1;

// The value's own text: the whole of an object or array, the token of a scalar
// without the spaces that follow it.
std::string_view rawValue(simdjson::ondemand::value value) {
  simdjson::ondemand::json_type type;
  require(value.type().get(type));
  std::string_view text;
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    require(value.get_object().get(object));
    require(object.raw_json().get(text));
  } else if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    require(value.get_array().get(array));
    require(array.raw_json().get(text));
  } else {
    text = value.raw_json_token();
    PreviewJson::skip(value, memberDepth);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

PublishedFontInput::PublishedFontInput(Bytes& data) : data_(data) {
  if (data_.capacity() - data_.size() < simdjson::SIMDJSON_PADDING) {
    data_.reserve(data_.size() + simdjson::SIMDJSON_PADDING);
  }
  const auto* bytes = reinterpret_cast<const char*>(data_.data());
  require(parser_.iterate(bytes, data_.size(), data_.capacity()).get(document_));

  // Of a repeated name the last member counts, and only it is decoded; so a
  // first walk finds the last of each, and the second checks all the others.
  // Walking past a member's value costs only its brackets and commas.
  std::array<std::optional<std::size_t>, manifestMembers.size()> last;
  {
    simdjson::ondemand::object root;
    require(document_.get_object().get(root));
    std::size_t position = 0;
    for (auto field : root) {
      std::string_view key;
      require(field.unescaped_key().get(key));
      for (std::size_t i = 0; i < manifestMembers.size(); ++i) {
        if (key == manifestMembers[i]) last[i] = position;
      }
      if (key == filesMember) filesPosition_ = position;
      ++position;
    }
  }
  // Anything after the object is trailing content.
  if (document_.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
  }

  document_.rewind();
  simdjson::ondemand::object root;
  require(document_.get_object().get(root));
  std::array<std::optional<std::string_view>, manifestMembers.size()> found;
  std::size_t position = 0;
  for (auto field : root) {
    simdjson::ondemand::value value;
    require(field.value().get(value));
    bool decodedLater = position == filesPosition_;
    for (std::size_t i = 0; i < manifestMembers.size(); ++i) {
      if (position == last[i]) {
        found[i] = rawValue(value);  // the rest is checked by the manifest's own decoding
        decodedLater = true;
      }
    }
    if (!decodedLater) PreviewJson::skip(value, memberDepth);
    ++position;
  }

  manifest_.push_back('{');
  for (std::size_t i = 0; i < manifestMembers.size(); ++i) {
    if (!found[i]) continue;
    if (manifest_.size() > 1) manifest_.push_back(',');
    manifest_.push_back('"');
    manifest_.append(manifestMembers[i].data(), manifestMembers[i].size());
    manifest_.append("\":", 2);
    manifest_.append(found[i]->data(), found[i]->size());
  }
  manifest_.push_back('}');
}

PublishedFontFiles PublishedFontInput::files() {
  if (!filesPosition_) throw simdjson::simdjson_error(simdjson::NO_SUCH_FIELD);
  document_.rewind();
  simdjson::ondemand::object root;
  require(document_.get_object().get(root));
  std::size_t position = 0;
  for (auto field : root) {
    simdjson::ondemand::value value;
    require(field.value().get(value));
    if (position == *filesPosition_) return PublishedFontFiles::decode(value, data_);
    ++position;
  }
  throw simdjson::simdjson_error(simdjson::NO_SUCH_FIELD);
}
