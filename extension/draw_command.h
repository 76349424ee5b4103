#pragma once

#include <iosfwd>

// `ZarnokQuickLook draw`: the drawing process a render engine starts (see
// DrawingProcess), not a command for people. Reads one JSON request a line from
// `in` and answers one line each on `out`, in order:
//   {"library": PATH, "source": "…", "options": "…", "parts": N}
//       → "ok " and the library's answer for the source (see DiagramDrawing)
//   {"library": PATH, "prepare": true, "warmUps": N}
//       → "ok {}" once the library is evaluated and the first N of its
//         warm-up diagrams are drawn
//   anything that fails (the library cannot be read or throws, a line that is
//   not such a request) → "failed"
// The library's context is kept between requests. Returns 0 at the end of input.
int runDrawCommand(std::istream& in, std::ostream& out);
