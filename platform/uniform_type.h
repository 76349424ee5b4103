#pragma once

#include <string>
#include <string_view>

// Uniform types, modelled on Linux by the shared MIME database: a type is the
// canonical MIME type that the database knows.
namespace UniformType {

inline constexpr std::string_view html = "text/html";
inline constexpr std::string_view genericData = "application/octet-stream";

// The database's type for `mimeType` (aliases resolved), or `genericData` when the
// database does not know it.
std::string forMimeType(std::string_view mimeType);

}  // namespace UniformType
