#include "host/localization.h"

#include <glib/gi18n-lib.h>

#include <clocale>
#include <system_error>

#include "platform/bundle.h"

namespace Localization {

std::filesystem::path catalogueFolder(const std::filesystem::path& bundle) {
  std::error_code error;
  const auto own = bundle / "Contents/Resources/locale";
  if (std::filesystem::is_directory(own, error)) return own;
  return bundle.parent_path().parent_path().parent_path() / "share/locale";
}

void start() {
  std::setlocale(LC_ALL, "");
  // The resolved executable names the bundle; without it (no /proc), the
  // system's own folder is the best guess.
  const auto self = executablePath();
  const std::filesystem::path folder =
      self ? catalogueFolder(self->parent_path().parent_path().parent_path()) : "/usr/share/locale";
  bindtextdomain(GETTEXT_PACKAGE, folder.c_str());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  textdomain(GETTEXT_PACKAGE);
}

}  // namespace Localization
