#include "extension/serve_request.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace {

// The text of member `key` when it is a non-empty string without U+0000: a path
// with U+0000 would be cut short by the system call that opens it, so a file
// other than the one named would be read or written.
std::optional<std::string> pathMember(const nlohmann::json& request, const char* key) {
  const auto found = request.find(key);
  if (found == request.end() || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

ServeRequest ServeRequest::parse(std::string_view line) noexcept {
  ServeRequest request;
  if (line.size() > lineLimit) return request;
  // JSON text never holds a raw U+0000 (inside strings it must be escaped), and
  // the reader below would take one for the end of the text and ignore the rest.
  if (line.find('\0') != std::string_view::npos) return request;
  try {
    // Parsed without exceptions: text that is not JSON (invalid UTF-8 and raw
    // control characters included) comes back as a discarded value. Only type
    // checks below touch the members, never a conversion that could throw.
    const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return request;
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return request;
    request.id = id->get_ref<const std::string&>();
    request.kind = Kind::malformed;

    if (const auto cancel = json.find("cancel"); cancel != json.end()) {
      if (!cancel->is_boolean()) return request;
      if (cancel->get<bool>()) {
        request.kind = Kind::cancel;
        return request;
      }
    }
    bool ahead = false;
    if (const auto found = json.find("ahead"); found != json.end()) {
      if (!found->is_boolean()) return request;
      ahead = found->get<bool>();
    }
    auto file = pathMember(json, "file");
    auto output = pathMember(json, "output");
    if (!file || !output) return request;
    request.file = std::move(*file);
    request.output = std::move(*output);
    request.ahead = ahead;
    request.kind = Kind::preview;
    return request;
  } catch (...) {
    // Out of memory on a large line: nothing to answer whom.
    return ServeRequest{};
  }
}
