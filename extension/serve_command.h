#pragma once

#include <iosfwd>

#include "extension/preview_provider.h"

// `ZarnokQuickLook serve`: reads one JSON request a line from `in` and answers one
// JSON line each on `out`, exactly once per request:
//   {"id": "…", "file": "…", "output": "…"} → {"id": "…", "status": "reply", "output": "…"}
//                                             or {"id": "…", "status": "failed", "code": N}
//   {"id": "…", "cancel": true}             → that request answers "status": "cancelled"
// A request with "ahead": true is answered the same way, but renders only when no
// other request waits or renders, gives way to one that comes meanwhile (its
// render is started again later, not cancelled), and renders after the earlier
// ahead requests.
// A line that is not such a request never ends the loop: one with a usable id is
// answered {"id": "…", "status": "failed", "code": -1}, one without is skipped
// (ServeRequest). An id is free for a new request as soon as its answer is
// written. Requests run concurrently. Returns at the end of input, once every
// request has been answered.
int runServeCommand(const PreviewProvider& provider, std::istream& in, std::ostream& out);
