#include <string_view>

#include "host/fonts/fonts_command.h"
#include "host/localization.h"
#include "host/preview_application.h"

int main(int argc, char** argv) {
  Localization::start();
  // `Zarnok fonts ...` is a plain command line run; everything else opens notes.
  if (argc >= 2 && std::string_view(argv[1]) == "fonts") return runFontsCommand(argc - 2, argv + 2);
  return runPreviewApplication(argc, argv);
}
