#pragma once

#include <optional>
#include <string>
#include <string_view>

// The lines the previewer exchanges with `ZarnokQuickLook serve`: one JSON object
// a line each way. Plain text in, plain values out; no process handling here.
namespace ServeProtocol {

// The request for one note, named by its absolute path (any bytes); the
// extension writes its MHTML reply to `output`, a path of our own in ASCII.
// `ahead` marks work asked for before the user did (a neighbour note): the
// extension lets it yield to every other request. An extension that does not
// know the mark serves it as an ordinary request.
std::string requestLine(std::string_view id, std::string_view notePath, std::string_view output,
                        bool ahead = false);

// A "file://" URI for an absolute path: every byte outside the unreserved set and
// "/" percent-encoded, so that names that are not UTF-8 survive the JSON line.
std::string fileUri(std::string_view absolutePath);

// Asks the extension to give up the request `id`, which then answers "cancelled".
std::string cancelLine(std::string_view id);

// What the extension answered to one request.
struct Answer {
  enum class Status { reply, failed, cancelled };
  std::string id;
  Status status = Status::failed;
  std::string output;  // the written reply, with Status::reply
  int code = -1;       // the failure's code, with Status::failed
};

// One answer line (with or without its line break); nothing when the line is not
// an answer: not JSON, no string id, an unknown status, a reply without output.
std::optional<Answer> parseAnswer(std::string_view line);

}  // namespace ServeProtocol
