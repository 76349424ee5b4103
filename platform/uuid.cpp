/*
 * Formats a random UUID, leaving the buffer's terminator out.
 */
#include "platform/uuid.h"

#include <uuid/uuid.h>

std::string Uuid::random() {
  uuid_t value;
  uuid_generate_random(value);
  char text[37];
  uuid_unparse_lower(value, text);
  return std::string(text, 36);
}
