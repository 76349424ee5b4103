#pragma once

#include <glib.h>

#include <string>

// A translated sentence with its places filled (printf's conversions): the
// translation, not the code, decides where a name or a number goes in it.
std::string formattedText(const char* format, ...) G_GNUC_PRINTF(1, 2);
