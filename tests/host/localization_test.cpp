#include "host/localization.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

// The catalogues of a bundle: its own in a build tree, the prefix's share/locale
// once installed (/usr, /opt/zarnok, ~/.local), wherever the prefix is.
TEST(Localization, TheCataloguesAreTheBundlesOwnOrThoseOfItsPrefix) {
  testing_support::TemporaryDirectory root;
  const auto built = root / "build/Zarnok.app";
  std::filesystem::create_directories(built / "Contents/Resources/locale/de/LC_MESSAGES");
  EXPECT_EQ(Localization::catalogueFolder(built), built / "Contents/Resources/locale");

  const auto installed = root / "opt/zarnok/lib/zarnok/Zarnok.app";
  std::filesystem::create_directories(installed / "Contents/Resources");
  EXPECT_EQ(Localization::catalogueFolder(installed), root / "opt/zarnok/share/locale");
  // A file where the folder would be is not the bundle's catalogues.
  const auto odd = root / "usr/lib/zarnok/Zarnok.app";
  testing_support::writeFile(odd / "Contents/Resources/locale", "");
  EXPECT_EQ(Localization::catalogueFolder(odd), root / "usr/share/locale");
}
