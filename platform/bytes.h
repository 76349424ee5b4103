#pragma once

#include <cstdint>
#include <vector>

// Raw file contents: documents, images, fonts, attachments.
using Bytes = std::vector<std::uint8_t>;
