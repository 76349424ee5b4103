/*
 * Turns requests and cancellations into single JSON lines and reads answer lines back into values,
 * keeping no state between calls. requestLine passes the note through fileUri first, while
 * parseAnswer checks each member's presence and type before reading it, so bad input gives
 * nullopt.
 */
#include "host/serve_protocol.h"

#include <nlohmann/json.hpp>

#include "platform/percent_encoding.h"

namespace ServeProtocol {

std::string fileUri(std::string_view absolutePath) {
  return "file://" + PercentEncoding::encodePath(absolutePath);
}

std::string requestLine(std::string_view id, std::string_view notePath, std::string_view output, bool ahead) {
  // JSON strings must be UTF-8 but file names need not be: the note travels as
  // a percent-encoded file URI, which the extension decodes back to the bytes.
  nlohmann::json request{{"id", id}, {"file", fileUri(notePath)}, {"output", output}};
  if (ahead) request["ahead"] = true;
  // dump() without an indent escapes line breaks inside strings, so the only raw one is the
  // terminator. It throws on invalid UTF-8, which `id` and `output` must therefore not contain.
  return request.dump() + "\n";
}

std::string cancelLine(std::string_view id) {
  return nlohmann::json{{"id", id}, {"cancel", true}}.dump() + "\n";
}

std::optional<Answer> parseAnswer(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // With exceptions off, malformed text gives a discarded value, which is no object and fails the
  // next check.
  const auto json = nlohmann::json::parse(line, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto id = json.find("id");
  const auto status = json.find("status");
  if (id == json.end() || !id->is_string() || status == json.end() || !status->is_string())
    return std::nullopt;

  Answer answer;
  answer.id = id->get<std::string>();
  const std::string& kind = status->get_ref<const std::string&>();
  if (kind == "reply") {
    const auto output = json.find("output");
    if (output == json.end() || !output->is_string()) return std::nullopt;
    answer.status = Answer::Status::reply;
    answer.output = output->get<std::string>();
  } else if (kind == "failed") {
    const auto code = json.find("code");
    answer.status = Answer::Status::failed;
    // A missing or non-integer code, such as 1.5, leaves -1 and still counts as a failure.
    if (code != json.end() && code->is_number_integer()) answer.code = code->get<int>();
  } else if (kind == "cancelled") {
    answer.status = Answer::Status::cancelled;
  } else {
    return std::nullopt;
  }
  return answer;
}

}  // namespace ServeProtocol
