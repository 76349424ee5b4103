#pragma once

#include <optional>
#include <string>
#include <string_view>

// The families installed on the system, behind an interface so that tests can
// offer families of their own.
class FontCatalog {
 public:
  virtual ~FontCatalog() = default;

  // The installed family that `family` names, spelled as the fonts spell it
  // ("dejavu sans" gives "DejaVu Sans"); nothing when no installed font has it.
  // Names compare as sameFamilyName does. Callable from any thread.
  virtual std::optional<std::string> installedFamily(std::string_view family) const = 0;
};

// The system's fonts as fontconfig lists them, with its default configuration,
// and fontconfig's generic families: "sans-serif" (also "sans"), "serif" and
// "monospace" (also "mono") name whatever the system's configuration picks for
// them, and are given back as the CSS generic family of the same meaning.
class FontconfigCatalog final : public FontCatalog {
 public:
  std::optional<std::string> installedFamily(std::string_view family) const override;
};

// Whether two family names are the same name the way fontconfig compares them:
// ASCII letter case and spaces do not count.
bool sameFamilyName(std::string_view a, std::string_view b) noexcept;
