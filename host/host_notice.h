#pragma once

#include <string>
#include <string_view>

// The host's own notice pages, shown in place of a note when the previewer itself
// has something to say (the extension stopped, a note went missing). Same policy
// as the extension's pages: inline style only, nothing loaded.
namespace HostNotice {

// A page with a heading and one sentence; both are escaped here.
std::string page(std::string_view heading, std::string_view text);

}  // namespace HostNotice
