#include "host/preview_application.h"

#include <cstdio>

int runPreviewApplication(int, char**) {
  std::fputs("Zarnok: the preview window is not available yet\n", stderr);
  return 1;
}
