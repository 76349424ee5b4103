#pragma once

#include <filesystem>

// The program's words in the user's language, as GNOME applications choose it:
// the locale from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and the
// catalogues of the "zarnok" domain from the bundle's installation.
namespace Localization {

// Sets the locale and binds the domain; run once, first thing in main().
void start();

// Where the catalogues (<language>/LC_MESSAGES/zarnok.mo) of `bundle` are: the
// bundle's own Contents/Resources/locale in a build tree, otherwise the
// share/locale of the prefix the bundle is installed in (<prefix>/lib/zarnok/
// Zarnok.app), so that /usr, /opt/zarnok and ~/.local each find theirs.
std::filesystem::path catalogueFolder(const std::filesystem::path& bundle);

}  // namespace Localization
