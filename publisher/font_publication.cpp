/*
 * Turns a raw input into a checked publication, or throws and yields none. The buffer is taken
 * over first, and the manifest is read from it, validated and re-encoded. The files come after,
 * because each is validated against the manifest entry that names it, and the two sets of names
 * must match in the end.
 */
#include "publisher/font_publication.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "core/preview_file_error.h"
#include "core/preview_font_manifest.h"
#include "core/preview_fonts.h"
#include "publisher/font_publisher.h"
#include "publisher/published_font_input.h"

FontPublication FontPublication::prepare(Bytes data) {
  if (static_cast<std::int64_t>(data.size()) > FontPublisher::inputLimit) {
    throw PreviewFileError(PreviewFileError::limit);
  }
  // The buffer moves into the result before it is parsed, so the fonts decoded
  // into it are where the result keeps them.
  FontPublication publication(std::move(data));
  PublishedFontInput input(publication.input_);

  const PreviewFontManifest manifest = PreviewFontManifest::decode(input.manifest());
  PreviewFonts::validate(manifest);
  publication.manifest = manifest.encode();
  if (static_cast<std::int64_t>(publication.manifest.size()) > PreviewFonts::manifestLimit) {
    throw PreviewFileError(PreviewFileError::limit);
  }

  PublishedFontFiles given = input.files();
  if (given.files.size() > FontPublisher::fileCountLimit) throw PreviewFileError(PreviewFileError::limit);

  std::set<std::string_view> names;
  std::int64_t total = 0;
  for (const PublishedFontFile& file : given.files) {
    if (!names.insert(file.file).second) throw PreviewFileError(PreviewFileError::unavailable);
    const auto& custom = manifest.customFonts;
    const auto font = std::find_if(custom.begin(), custom.end(),
                                   [&](const CachedPreviewFont& entry) { return entry.file == file.file; });
    if (font == custom.end()) throw PreviewFileError(PreviewFileError::unavailable);
    const auto size = static_cast<std::int64_t>(file.data.size());
    // Subtracting from the limit avoids overflowing the sum: with a limit of 100 and a size of 30,
    // a total of 70 passes and 71 fails.
    if (PreviewFonts::totalLimit - size < total) throw PreviewFileError(PreviewFileError::unavailable);
    PreviewFonts::validate(file.data, *font);
    total += size;
  }

  std::set<std::string_view> named;
  for (const CachedPreviewFont& font : manifest.customFonts) named.insert(font.file);
  // Each given name was found in the manifest above, so a difference here means that a file the
  // manifest names was not given.
  if (named != names) throw PreviewFileError(PreviewFileError::unavailable);

  publication.files = std::move(given.files);
  return publication;
}
