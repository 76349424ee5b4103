/*
 * Lets GLib size and fill the text, then copies it; a null result becomes an empty string.
 */
#include "host/formatted_text.h"

#include <cstdarg>
#include <memory>

std::string formattedText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::unique_ptr<char, decltype(&g_free)> text(g_strdup_vprintf(format, arguments), g_free);
  va_end(arguments);
  return text ? std::string(text.get()) : std::string();
}
