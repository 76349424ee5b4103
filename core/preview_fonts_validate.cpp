/*
 * Holds the two checks a snapshot must pass: one on the manifest's text alone, one on a font
 * file's bytes against its manifest entry. The first bounds counts, names, weights and sizes
 * before a reader opens or allocates by them; the second then relies on the entry's size, digest
 * and extension. Broken rules surface as `unavailable`, except the combined size, which gives
 * `limit`.
 */
#include <simdjson.h>

#include <algorithm>
#include <map>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"
#include "platform/sha256.h"

namespace {

[[noreturn]] void unavailable() { throw PreviewFileError(PreviewFileError::unavailable); }

// A family the page's CSS can carry: 1 to familyByteLimit bytes of UTF-8 text
// without control characters below U+0020 or U+007F. In UTF-8 those characters
// are exactly the bytes below 0x20 and 0x7F, which never occur inside a longer
// sequence, so a byte test suffices; U+0080 to U+009F pass.
bool isValidFamily(std::string_view family) {
  if (family.empty() || family.size() > PreviewFonts::familyByteLimit) return false;
  if (!simdjson::validate_utf8(family.data(), family.size())) return false;
  return std::none_of(family.begin(), family.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool isValidWeight(std::int64_t weight) {
  return weight >= PreviewFonts::minimumWeight && weight <= PreviewFonts::maximumWeight;
}

bool valid(std::string_view family, std::int64_t weight) {
  return isValidFamily(family) && isValidWeight(weight);
}

// Upper-case digits are refused, so one digest has one spelling and equal files cannot appear
// under two names that differ in case.
bool isDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void validateGroup(const std::vector<PreviewFont>& group) {
  if (group.size() > PreviewFonts::groupCountLimit) unavailable();
  for (const auto& font : group) {
    if (!valid(font.family, font.weight)) unavailable();
  }
}

// Family and weight must match in the same entry: a group naming the family at 400 does not
// reference a file that provides 700.
bool isReferenced(const PreviewFontGroups& groups, const CachedPreviewFont& font) {
  // The list holds pointers so that the three vectors are not copied.
  for (const auto* group : {&groups.global, &groups.editor, &groups.code}) {
    for (const auto& entry : *group) {
      if (entry.family == font.family && entry.weight == font.weight) return true;
    }
  }
  return false;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view tag) {
  // The size test comes first because the three-iterator std::equal would read past the end of a
  // shorter file.
  return bytes.size() >= tag.size() &&
         std::equal(tag.begin(), tag.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

void PreviewFonts::validate(const PreviewFontManifest& manifest) {
  if (manifest.version != PreviewFontManifest::currentVersion) unavailable();
  if (manifest.customFonts.size() > customFontCountLimit) unavailable();
  validateGroup(manifest.fonts.global);
  validateGroup(manifest.fonts.editor);
  validateGroup(manifest.fonts.code);

  // The keys are views into the manifest's own strings, which outlive this map.
  std::map<std::string_view, std::int64_t> sizes;  // distinct files seen so far
  std::int64_t total = 0;
  for (const auto& font : manifest.customFonts) {
    if (!valid(font.family, font.weight)) unavailable();
    if (!isDigest(font.sha256)) unavailable();
    if (font.family != std::string(customFamilyPrefix) + font.sha256) unavailable();
    if (!isReferenced(manifest.fonts, font)) unavailable();
    if (font.file != font.sha256 + ".ttf" && font.file != font.sha256 + ".otf") unavailable();
    if (font.size < minimumFileSize || font.size > fileLimit) unavailable();

    // A file listed again, for example for a second weight, must repeat its size and is not added
    // to the total. Two files of 67108864 bytes reach totalLimit exactly and pass; a third
    // distinct one of even 4 bytes exceeds it.
    auto known = sizes.find(font.file);
    if (known != sizes.end()) {
      if (known->second != font.size) unavailable();
      continue;
    }
    // Both are at most totalLimit here, so the sum cannot overflow.
    if (total + font.size > totalLimit) throw PreviewFileError(PreviewFileError::limit);
    total += font.size;
    sizes.emplace(font.file, font.size);
  }
}

void PreviewFonts::validate(std::span<const std::uint8_t> bytes, const CachedPreviewFont& font) {
  // The cheap size comparison spares hashing a file of the wrong length.
  if (static_cast<std::int64_t>(bytes.size()) != font.size) unavailable();
  if (sha256Hex(bytes) != font.sha256) unavailable();
  std::string_view file = font.file;
  // The explicit length 4 matters: built from the bare literal, the view would stop at the leading
  // zero byte, and an empty tag matches any file.
  if (file.ends_with(".ttf") && (startsWith(bytes, std::string_view("\0\1\0\0", 4)) || startsWith(bytes, "true"))) {
    return;
  }
  if (file.ends_with(".otf") && startsWith(bytes, "OTTO")) return;
  unavailable();
}
