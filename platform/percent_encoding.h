#pragma once

#include <string>
#include <string_view>

namespace PercentEncoding {

// `bytes` (a path; file names need not be UTF-8) with every byte but the ASCII
// letters, digits, "/", "-", ".", "_" and "~" written as "%XX" (upper-case
// hexadecimal), so that PercentDecoding::decodeBytes gives `bytes` back.
std::string encodePath(std::string_view bytes);

}  // namespace PercentEncoding
