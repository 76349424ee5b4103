// ZarnokQuickLookFonts: prints the shared container's path, or publishes the
// user's fonts into it (--publish). The logic is FontContainer's.
#include <string_view>
#include <vector>

#include "publisher/font_container.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv, argv + argc);
  return FontContainer::run(arguments, HomeDirectories::ofProcess());
}
