/*
 * Turns a font choice into the JSON text that the publisher reads: a manifest followed by the font
 * files in base64. buildFontPublicationInput loads the chosen files and hands them to
 * composeFontPublicationInput, which drops repeated files, resolves the three groups while
 * collecting the files they use, and then builds and validates the manifest. size() and write()
 * walk the same pieces in the same order, so a change of layout in one has to be made in the
 * other. A choice that breaks a rule ends in a FontChoiceError.
 */
#include "host/fonts/font_publication_input.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"
#include "host/formatted_text.h"
#include "platform/base64.h"

namespace {

// The groups as messages name them.
constexpr std::string_view groupWords[] = {"global", "editor", "code"};

// The result points into `files`, so that vector has to stay alive and unchanged for as long as
// the pointers are used.
std::vector<const FontFile*> distinctFiles(const std::vector<FontFile>& files) {
  std::vector<const FontFile*> distinct;
  std::set<std::string> seen;
  std::int64_t total = 0;
  for (const FontFile& file : files) {
    // Repeats are skipped before anything is counted, so a file given twice takes one place and
    // adds its size once. The first occurrence is the one kept.
    if (!seen.insert(file.sha256).second) continue;
    distinct.push_back(&file);
    // Tested after the push: the 96th distinct file passes and the 97th throws.
    if (distinct.size() > PreviewFonts::customFontCountLimit) {
      throw FontChoiceError(_("More than 96 different font files were chosen; at most 96 can be published."));
    }
    const auto size = static_cast<std::int64_t>(file.bytes->size());
    if (size > PreviewFonts::fileLimit) {
      throw FontChoiceError(formattedText(_("The font file %s is larger than 64 MiB, the most one font file may have."),
                                          quotedForMessage(file.source.string()).c_str()));
    }
    // Each size has passed the file limit before it is added, so the sum exceeds the total limit
    // by one file at most when it is refused. Two files of 64 MiB just fit; one more byte does
    // not.
    total += size;
    if (total > PreviewFonts::totalLimit) {
      throw FontChoiceError(_("The font files come to more than 128 MiB together, the most one set may hold."));
    }
  }
  return distinct;
}

// The manifest's name for a font comes from its digest, not from the name inside it, so two
// different files of the same family stay distinct entries.
std::string customFamily(const FontFile& file) {
  return std::string(PreviewFonts::customFamilyPrefix) + file.sha256;
}

// One matching name is enough: a file that holds both "Foo" and "Foo Light" answers a request for
// either.
bool hasFamily(const FontFile& file, std::string_view family) {
  return std::any_of(file.info.families.begin(), file.info.families.end(),
                     [&](const std::string& inside) { return sameFamilyName(inside, family); });
}

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// Resolves one group's requests into manifest entries; records the files used.
std::vector<PreviewFont> resolveGroup(std::string_view word, const std::vector<FontRequest>& requests,
                                      const std::vector<const FontFile*>& files, const FontCatalog& catalog,
                                      std::set<const FontFile*>& used) {
  std::vector<PreviewFont> entries;
  for (const FontRequest& request : requests) {
    const std::int64_t weight = request.weight.value_or(defaultFontWeight);
    std::vector<const FontFile*> matching;
    std::copy_if(files.begin(), files.end(), std::back_inserter(matching),
                 [&](const FontFile* file) { return hasFamily(*file, request.family); });
    if (!matching.empty()) {
      // For a request of 600 and files of 400, 700 and 500, the distances are 200, 100 and 100,
      // which gives 700, 500, 400. The stable sort is what keeps 700 before 500 in the tie.
      std::stable_sort(matching.begin(), matching.end(), [&](const FontFile* a, const FontFile* b) {
        return distance(a->info.weight, weight) < distance(b->info.weight, weight);
      });
      for (const FontFile* file : matching) {
        entries.push_back(PreviewFont{customFamily(*file), file->info.weight});
        // A set, because several requests and groups may name the same file; being used once is
        // enough.
        used.insert(file);
      }
      // A match among the files settles the request, so the catalog is not asked and the requested
      // weight has served only for the ordering.
      continue;
    }
    auto installed = catalog.installedFamily(request.family);
    if (!installed) {
      throw FontChoiceError(
          formattedText(files.empty() ? _("No installed font family is called %s.")
                                      : _("Neither an installed font nor a chosen font file has the family %s."),
                        quotedForMessage(request.family).c_str()));
    }
    // The request's own spelling was checked earlier, but the catalog may return another one, so
    // that one is checked too, before it is moved into the entry.
    checkFamilyName(*installed);  // the system's spelling goes into the manifest
    entries.push_back(PreviewFont{std::move(*installed), weight});
  }
  // Entries are counted, not requests: a single family found in 33 files is already one too many.
  if (entries.size() > PreviewFonts::groupCountLimit) {
    // The group's word is the option's (--global), the same in every language.
    throw FontChoiceError(formattedText(_("The %s fonts come to %zu entries; at most 32 fit in one group."),
                                        std::string(word).c_str(), entries.size()));
  }
  return entries;
}

void checkFamilyNames(const FontChoice& choice) {
  for (const auto* group : {&choice.global, &choice.editor, &choice.code}) {
    for (const FontRequest& request : *group) checkFamilyName(request.family);
  }
}

// What the base64 text of `size` bytes takes.
constexpr std::int64_t base64Size(std::int64_t size) { return 4 * ((size + 2) / 3); }

constexpr std::string_view filesOpening = ",\"files\":[";
constexpr std::string_view filesClosing = "]}";
constexpr std::string_view entryOpening = "{\"file\":\"";
constexpr std::string_view entryMiddle = "\",\"data\":\"";
constexpr std::string_view entryClosing = "\"}";

// File names are digests and extensions, the data base64: neither needs escaping.
std::int64_t entrySize(const FontPublicationInput::CustomFont& custom) {
  // Relies on font.size being the length of the font's bytes, as composeFontPublicationInput sets
  // it; otherwise size() and write() would disagree. Four bytes take 4 * ((4 + 2) / 3) = 8
  // characters, padding included.
  return static_cast<std::int64_t>(entryOpening.size() + custom.font.file.size() + entryMiddle.size() +
                                   entryClosing.size()) +
         base64Size(custom.font.size);
}

// Within the manifest limits, the input cannot pass the publisher's own limit,
// so that one is never the reason for a refusal and needs no check of its own.
constexpr std::size_t fileNameLength = 64 + 4;  // a digest and ".ttf" or ".otf"
// Comes to 9 + 68 + 10 + 2 + 1 = 90 bytes for each font beside its data.
constexpr auto largestEntryOverhead = static_cast<std::int64_t>(
    entryOpening.size() + fileNameLength + entryMiddle.size() + entryClosing.size() + 1);  // and a comma
static_assert(base64Size(PreviewFonts::totalLimit) + PreviewFonts::manifestLimit +
                      static_cast<std::int64_t>(PreviewFonts::customFontCountLimit) * largestEntryOverhead +
                      static_cast<std::int64_t>(filesOpening.size() + filesClosing.size()) <=
                  PreviewFonts::publicationInputLimit,
              "the publication input of the largest valid set fits the publisher's input limit");

// Raw bytes encoded at a time: a multiple of three, so that no padding appears
// inside the text, and 64 KiB of text.
constexpr std::size_t encodePiece = 3 * 16384;

}  // namespace

FontPublicationInput::FontPublicationInput()
    : FontPublicationInput(PreviewFontManifest{PreviewFontManifest::currentVersion, {}, {}}, {}) {}

// Members are initialised in the order of their declaration, so manifest_ has to stay declared
// before manifestJson_: the text is encoded from the member, as the parameter has been moved from
// by then.
FontPublicationInput::FontPublicationInput(PreviewFontManifest manifest, std::vector<CustomFont> customFonts)
    : manifest_(std::move(manifest)),
      manifestJson_(manifest_.encode()),
      customFonts_(std::move(customFonts)) {}

std::int64_t FontPublicationInput::size() const noexcept {
  // The manifest's closing brace gives way to the files.
  auto total =
      static_cast<std::int64_t>(manifestJson_.size() - 1 + filesOpening.size() + filesClosing.size());
  // Every entry but the first has a comma before it, so three fonts add two.
  for (std::size_t i = 0; i < customFonts_.size(); ++i) total += entrySize(customFonts_[i]) + (i > 0 ? 1 : 0);
  return total;
}

bool FontPublicationInput::write(const std::function<bool(std::string_view)>& sink) const {
  // Drops the last character of the manifest's text to keep its object open for "files". This
  // needs encode() to end exactly with the closing brace, with no newline after it.
  if (!sink(std::string_view(manifestJson_).substr(0, manifestJson_.size() - 1)) || !sink(filesOpening)) {
    return false;
  }
  for (std::size_t i = 0; i < customFonts_.size(); ++i) {
    const CustomFont& custom = customFonts_[i];
    if (i > 0 && !sink(",")) return false;
    if (!sink(entryOpening) || !sink(custom.font.file) || !sink(entryMiddle)) return false;
    const std::span<const std::uint8_t> bytes(*custom.bytes);
    // A font of 100000 bytes goes out as 49152, 49152 and 1696 bytes. Only the last piece may be
    // padded, so the joined pieces equal the base64 of the whole. An empty font would send no
    // piece and leave "data" an empty string.
    for (std::size_t at = 0; at < bytes.size(); at += encodePiece) {
      if (!sink(Base64::encode(bytes.subspan(at, std::min(encodePiece, bytes.size() - at))))) return false;
    }
    if (!sink(entryClosing)) return false;
  }
  return sink(filesClosing);
}

FontPublicationInput composeFontPublicationInput(const FontChoice& choice, const std::vector<FontFile>& files,
                                                 const FontCatalog& catalog) {
  checkFamilyNames(choice);
  const std::vector<const FontFile*> distinct = distinctFiles(files);

  // Shared by the three calls below, so a file named by any one group counts as used. Their order
  // also decides which group's fault is told first.
  std::set<const FontFile*> used;
  std::vector<PreviewFont> global = resolveGroup(groupWords[0], choice.global, distinct, catalog, used);
  std::vector<PreviewFont> editor = resolveGroup(groupWords[1], choice.editor, distinct, catalog, used);
  std::vector<PreviewFont> code = resolveGroup(groupWords[2], choice.code, distinct, catalog, used);

  std::vector<CachedPreviewFont> cached;
  std::vector<FontPublicationInput::CustomFont> customFonts;
  // Both lists are filled in this one loop, which keeps customFonts in step with the manifest's
  // own list. The message and the label take families.front(), so each file needs at least one
  // family name.
  for (const FontFile* file : distinct) {
    if (!used.contains(file)) {
      throw FontChoiceError(formattedText(_("The font file %s is not used: name its family %s for a group."),
                                          quotedForMessage(file->source.string()).c_str(),
                                          quotedForMessage(file->info.families.front()).c_str()));
    }
    CachedPreviewFont font{customFamily(*file), file->info.weight, file->sha256 + file->extension,
                           file->sha256, static_cast<std::int64_t>(file->bytes->size())};
    // Copied here before the next line moves it away; the two lines cannot change places.
    cached.push_back(font);
    customFonts.push_back({std::move(font), file->info.families.front(), file->source, file->bytes});
  }

  FontPublicationInput input(
      PreviewFontManifest{PreviewFontManifest::currentVersion,
                          PreviewFontGroups{std::move(global), std::move(editor), std::move(code)},
                          std::move(cached)},
      std::move(customFonts));
  // The limit applies to the encoded text, which exists only once the input has been constructed.
  if (static_cast<std::int64_t>(input.manifestJson_.size()) > PreviewFonts::manifestLimit) {
    throw FontChoiceError(_("The list of fonts is too long: written out, it would pass 128 KiB."));
  }
  // Every rule above is one of the manifest's; this is the publisher's own check,
  // so that nothing it would refuse leaves here even if the two ever drift apart.
  try {
    PreviewFonts::validate(input.manifest());
  } catch (const PreviewFileError&) {
    throw FontChoiceError(_("The fonts break a rule of the published font list."));
  }
  return input;
}

FontPublicationInput buildFontPublicationInput(const FontChoice& choice, const FontCatalog& catalog) {
  // Done here as well as in composeFontPublicationInput, so that a bad name is refused before the
  // loop below reads a file.
  checkFamilyNames(choice);
  std::vector<FontFile> files;
  files.reserve(choice.files.size());
  for (const auto& path : choice.files) files.push_back(loadFontFile(path));
  return composeFontPublicationInput(choice, files, catalog);
}
