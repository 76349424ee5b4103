#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One line of `ZarnokQuickLook serve`'s input, judged. The line comes from a
// previewer host that may be careless or hostile, so judging it never fails:
// whatever the bytes, the result is one of the kinds below.
struct ServeRequest {
  enum class Kind {
    // No usable id: not JSON, not an object, no "id", an "id" that is not a
    // string or is empty, or a line longer than `lineLimit`. Nobody could tell
    // whom an answer is for, so the line gets none.
    skip,
    // A usable id, but the rest is wrong: a "cancel" that is not a boolean, a
    // "file" or "output" that is missing, not a string, empty or holds U+0000, an
    // "ahead" that is not a boolean. Answered "failed".
    malformed,
    // {"id", "file", "output"}: preview `file`, write the reply to `output`; with
    // "ahead": true, work asked for before the user did (a neighbour note), which
    // gives way to every other request.
    preview,
    // {"id", "cancel": true}: cancel the request with that id. A "cancel" of
    // false is no cancel: the line is judged as a request.
    cancel,
  };

  // The longest line judged, in bytes without its newline. A request holds two
  // paths of at most 4096 bytes each, JSON escapes included, so this is room
  // enough while it bounds what one line can cost.
  static constexpr std::size_t lineLimit = 1 << 20;  // 1 MiB

  Kind kind = Kind::skip;
  std::string id;      // empty only for `skip`; valid UTF-8
  std::string file;    // for `preview`: a path or a "file:" URI, not empty, no U+0000
  std::string output;  // for `preview`: a path, not empty, no U+0000
  bool ahead = false;  // for `preview`: asked for ahead of the user

  // Judges one line (without its newline). Never fails; a line that cannot be
  // judged, for whatever reason, is skipped.
  static ServeRequest parse(std::string_view line) noexcept;
};
