/*
 * Builds a complete HTML page from a heading and a sentence. page escapes both, so callers pass
 * plain text. The page's policy blocks every load and permits only the inline style, so a new
 * image or script would not show without changing it.
 */
#include "host/host_notice.h"

namespace HostNotice {

namespace {

// Works byte by byte, which keeps UTF-8 intact because the replaced characters are ASCII. R&D
// becomes R&amp;D; text already escaped would be escaped twice.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string page(std::string_view heading, std::string_view text) {
  return "<!doctype html><html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
         "'unsafe-inline'\">"
         "<style>:root{color-scheme:light dark}"
         "body{font:16px/1.5 system-ui,sans-serif;margin:0;display:flex;min-height:100vh;align-items:center;"
         "justify-content:center;text-align:center;color:#1f2328;background:#fff}"
         "@media (prefers-color-scheme:dark){body{color:#e6edf3;background:#1e1f22}}"
         "main{max-width:32em;padding:2em}h1{font-size:1.25em;margin:0 0 .5em}p{margin:0;opacity:.8}</style>"
         "</head><body><main class=\"zarnok-host-notice\"><h1>" +
         escaped(heading) + "</h1><p>" + escaped(text) + "</p></main></body></html>";
}

}  // namespace HostNotice
