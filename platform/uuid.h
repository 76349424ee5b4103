#pragma once

#include <string>

namespace Uuid {

// A fresh random (version 4) UUID in its 36-character text form, lower case:
// groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by "-".
std::string random();

}  // namespace Uuid
