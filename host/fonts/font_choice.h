#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The user's font choice as the command line or the Fonts dialog gathers it,
// before anything is looked up or read: families by name for each group, and
// font files that are not installed. A plain value; nothing here touches the
// system.

// One family named for a group: an installed family, or the family inside one
// of the chosen font files (then every file of that family is used).
struct FontRequest {
  std::string family;
  std::optional<std::int64_t> weight;  // nothing: defaultFontWeight

  friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

// The groups in the order their families are tried, and the font files.
struct FontChoice {
  std::vector<FontRequest> global;           // the whole document
  std::vector<FontRequest> editor;           // editor text
  std::vector<FontRequest> code;             // code
  std::vector<std::filesystem::path> files;  // .ttf or .otf files, in the order given

  friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

// The weight of a family named without one.
inline constexpr std::int64_t defaultFontWeight = 400;

// A font choice that cannot be published; what() is one sentence for the user,
// ending with a full stop, that names the family, file or limit at fault.
class FontChoiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "FAMILY" or "FAMILY:WEIGHT", split at the last colon. Throws FontChoiceError
// when the weight is not a whole number from 1 to 1000. The family is not
// checked here (see checkFamilyName).
FontRequest parseFontRequest(std::string_view text);

// Throws FontChoiceError unless `family` can stand in a published manifest: 1 to
// 1024 bytes of UTF-8 without control characters (U+0000 to U+001F, U+007F).
void checkFamilyName(std::string_view family);

// `text` between double quotes for a message: control characters and bytes that
// are not UTF-8 are written as \xNN, so that a name from outside can neither
// break the sentence over lines nor reach the terminal as an escape sequence.
std::string quotedForMessage(std::string_view text);
