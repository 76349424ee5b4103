// Feeds arbitrary bytes to the judgement of one `serve` input line, as a
// careless or hostile previewer host could send them: nothing may crash or
// throw, the kinds keep their promises, and a request written back as JSON
// reads back as the same request.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "extension/serve_request.h"

namespace {

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool same(const ServeRequest& a, const ServeRequest& b) {
  return a.kind == b.kind && a.id == b.id && a.file == b.file && a.output == b.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const ServeRequest request = ServeRequest::parse(line);
  using Kind = ServeRequest::Kind;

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
