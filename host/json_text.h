#pragma once

#include <nlohmann/json.hpp>
#include <string>

// JSON text of `value` that never throws: file names, fragments and page text
// need not be UTF-8, and JSON strings must be, so every byte that does not
// belong to valid UTF-8 is written as U+FFFD. For reports and scripts only;
// nothing read back from such text may name a file.
inline std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
