#pragma once

#include <string>

#include "core/bytes.h"

namespace Base64 {

// Standard alphabet, padded, no line breaks.
std::string encode(const Bytes& data);

}  // namespace Base64
