#include "host/note_folder.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "platform/ascii.h"

namespace NoteFolder {

namespace {

constexpr const char* markdownExtensions[] = {".md",   ".markdown", ".mdown", ".mkd",
                                              ".mkdn", ".mdwn",     ".mdtxt", ".mdtext"};

// The collation key of a file name as GLib forms it for file managers; names that
// are not UTF-8 are shown (and sorted) by their display form.
std::string collationKey(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  std::unique_ptr<char, decltype(&g_free)> display(g_filename_display_name(name.c_str()), g_free);
  std::unique_ptr<char, decltype(&g_free)> key(g_utf8_collate_key_for_filename(display.get(), -1), g_free);
  return key.get();
}

}  // namespace

bool isMarkdownName(const std::filesystem::path& path) {
  const std::string extension = Ascii::lowered(path.extension().string());
  return std::find(std::begin(markdownExtensions), std::end(markdownExtensions), extension) !=
         std::end(markdownExtensions);
}

namespace {

// Orders by collation key, then (names differing only in ways the collation
// ignores) by the bytes, so that the order is total and stepping never loops.
bool before(const std::pair<std::string, std::filesystem::path>& a,
            const std::pair<std::string, std::filesystem::path>& b) {
  return a.first != b.first ? a.first < b.first : a.second.filename().string() < b.second.filename().string();
}

}  // namespace

void sortByCollation(std::vector<std::filesystem::path>& paths) {
  std::vector<std::pair<std::string, std::filesystem::path>> keyed;
  keyed.reserve(paths.size());
  for (auto& path : paths) keyed.emplace_back(collationKey(path), std::move(path));
  std::sort(keyed.begin(), keyed.end(), before);
  paths.clear();
  for (auto& [key, path] : keyed) paths.push_back(std::move(path));
}

bool staysInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code error;
  const auto real = std::filesystem::canonical(path, error);
  if (error) return false;
  const auto root = std::filesystem::canonical(folder, error);
  if (error) return false;
  const auto relative = real.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

Listing list(const std::filesystem::path& folder) {
  Listing listing;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (path.filename().string().starts_with('.') || !isMarkdownName(path)) continue;
    std::error_code statError;
    if (!std::filesystem::is_regular_file(it->status(statError))) continue;
    if (it->is_symlink(statError) && !staysInside(path, folder)) continue;
    listing.notes.emplace_back(collationKey(path), path);
  }
  std::sort(listing.notes.begin(), listing.notes.end(), before);
  return listing;
}

std::vector<std::filesystem::path> notesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> notes;
  for (auto& [key, path] : list(folder).notes) notes.push_back(std::move(path));
  return notes;
}

std::optional<std::filesystem::path> neighbourIn(const Listing& listing, const std::filesystem::path& note,
                                                 int step) {
  const auto& notes = listing.notes;
  const std::pair<std::string, std::filesystem::path> sought{collationKey(note), note};
  // Where `note` stands, or would stand if it has gone in the meantime: a note
  // that has gone stands between its neighbours, one step away from each.
  const auto at = std::lower_bound(notes.begin(), notes.end(), sought, before);
  const bool present = at != notes.end() && at->second == note;
  const long index = at - notes.begin();
  long target = index + step;
  if (!present && step > 0) target = index + step - 1;
  if (target < 0 || target >= static_cast<long>(notes.size())) return std::nullopt;
  if (notes[static_cast<size_t>(target)].second == note) return std::nullopt;
  return notes[static_cast<size_t>(target)].second;
}

std::optional<std::filesystem::path> neighbour(const std::filesystem::path& note, int step) {
  return neighbourIn(list(note.parent_path()), note, step);
}

}  // namespace NoteFolder
