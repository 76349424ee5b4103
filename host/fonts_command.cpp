/*
 * Prints one sentence to standard error and returns 1, whatever the arguments.
 */
#include "host/fonts_command.h"

#include <cstdio>

int runFontsCommand(int, char**) {
  std::fputs("Zarnok fonts: not available yet\n", stderr);
  return 1;
}
