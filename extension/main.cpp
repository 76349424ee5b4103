#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "extension/draw_command.h"
#include "extension/drawing_process.h"
#include "extension/preview_command.h"
#include "extension/serve_command.h"

namespace {

int usage() {
  std::fputs(
      "usage: ZarnokQuickLook preview FILE [--output PATH]\n"
      "       ZarnokQuickLook serve\n",
      stderr);
  return exitUsage;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // The drawing process that the renders of this executable start.
  if (command == DrawingProcess::commandName && argc == 2) return runDrawCommand(std::cin, std::cout);
  PreviewProvider provider;
  if (command == "preview") {
    std::optional<std::string> file, output;
    for (int i = 2; i < argc; ++i) {
      std::string argument = argv[i];
      if (argument == "--output" && i + 1 < argc) {
        output = argv[++i];
      } else if (!file) {
        file = argument;
      } else {
        return usage();
      }
    }
    if (!file) return usage();
    return runPreviewCommand(provider, *file, output);
  }
  if (command == "serve" && argc == 2) {
    // A previewer keeps this process for many notes: spend its idle time on them.
    provider.keepWarm();
    return runServeCommand(provider, std::cin, std::cout);
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(argc, argv);
  std::fflush(nullptr);
  // A render that ignored its cancellation may still be running on the renderer
  // queue; ending here does not wait for it.
  std::_Exit(status);
}
