// Feeds arbitrary bytes to the judgement of one `serve` input line, as a
// careless or hostile previewer host could send them. The judgement never
// throws (it catches everything itself), so a fault shows as a wrong kind: a
// second JSON reader, simdjson, judges every line both readers accept by the
// same rules, and the two verdicts must agree. Besides: the kinds keep their
// promises, and a request written back as JSON reads back the same.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "extension/serve_request.h"

namespace {

using Kind = ServeRequest::Kind;

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool same(const ServeRequest& a, const ServeRequest& b) {
  return a.kind == b.kind && a.id == b.id && a.file == b.file && a.output == b.output;
}

// The verdict on a line that simdjson reads, or nothing when it does not. A
// member named twice counts with its last value, as the judgement's reader
// keeps it.
std::optional<ServeRequest> judgedBySimdjson(std::string_view line) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (parser.parse(line.data(), line.size()).get(document) != simdjson::SUCCESS) return std::nullopt;
  ServeRequest verdict;
  simdjson::dom::object members;
  if (document.get_object().get(members) != simdjson::SUCCESS) return verdict;
  std::optional<simdjson::dom::element> id, cancel, file, output;
  for (auto member : members) {
    if (member.key == "id") id = member.value;
    if (member.key == "cancel") cancel = member.value;
    if (member.key == "file") file = member.value;
    if (member.key == "output") output = member.value;
  }
  std::string_view text;
  if (!id || id->get_string().get(text) != simdjson::SUCCESS || text.empty()) return verdict;
  verdict.id = text;
  verdict.kind = Kind::malformed;
  if (cancel) {
    bool on = false;
    if (cancel->get_bool().get(on) != simdjson::SUCCESS) return verdict;
    if (on) {
      verdict.kind = Kind::cancel;
      return verdict;
    }
  }
  std::string_view fileText, outputText;
  auto pathOf = [](const std::optional<simdjson::dom::element>& member, std::string_view& path) {
    return member && member->get_string().get(path) == simdjson::SUCCESS && !path.empty() && !holdsNul(path);
  };
  if (!pathOf(file, fileText) || !pathOf(output, outputText)) return verdict;
  verdict.file = fileText;
  verdict.output = outputText;
  verdict.kind = Kind::preview;
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const ServeRequest request = ServeRequest::parse(line);

  if (line.size() <= ServeRequest::lineLimit && !holdsNul(line) && nlohmann::json::accept(line)) {
    if (auto verdict = judgedBySimdjson(line); verdict && !same(*verdict, request)) std::abort();
  }

  if (request.kind == Kind::skip) {
    if (!request.id.empty() || !request.file.empty() || !request.output.empty()) std::abort();
    return 0;
  }
  if (request.id.empty() || line.size() > ServeRequest::lineLimit) std::abort();
  if (request.kind == Kind::preview && (request.file.empty() || request.output.empty() ||
                                        holdsNul(request.file) || holdsNul(request.output))) {
    std::abort();
  }
  if (request.kind != Kind::preview && (!request.file.empty() || !request.output.empty())) std::abort();

  // The answer carries the id (and for a reply the output) back: writing it must
  // not throw, which it would for text that is not UTF-8.
  nlohmann::json written{{"id", request.id}};
  if (request.kind == Kind::cancel) written["cancel"] = true;
  if (request.kind == Kind::preview) {
    written["file"] = request.file;
    written["output"] = request.output;
  }
  const ServeRequest again = ServeRequest::parse(written.dump());
  if (request.kind != Kind::malformed && !same(request, again)) std::abort();
  if (request.kind == Kind::malformed && again.id != request.id) std::abort();
  return 0;
}
