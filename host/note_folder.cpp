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

void sortByCollation(std::vector<std::filesystem::path>& paths) {
  std::vector<std::pair<std::string, std::filesystem::path>> keyed;
  keyed.reserve(paths.size());
  for (auto& path : paths) keyed.emplace_back(collationKey(path), std::move(path));
  // Equal keys (names differing only in ways the collation ignores) fall back to
  // the bytes, so that the order is total and stepping never loops.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first
                              : a.second.filename().string() < b.second.filename().string();
  });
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

std::vector<std::filesystem::path> notesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> notes;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (path.filename().string().starts_with('.') || !isMarkdownName(path)) continue;
    std::error_code statError;
    if (!std::filesystem::is_regular_file(it->status(statError))) continue;
    if (it->is_symlink(statError) && !staysInside(path, folder)) continue;
    notes.push_back(path);
  }
  sortByCollation(notes);
  return notes;
}

std::optional<std::filesystem::path> neighbour(const std::filesystem::path& note, int step) {
  auto notes = notesIn(note.parent_path());
  // Where `note` stands, or would stand if it has gone in the meantime.
  std::vector<std::filesystem::path> withNote = notes;
  const bool present = std::find(notes.begin(), notes.end(), note) != notes.end();
  if (!present) {
    withNote.push_back(note);
    sortByCollation(withNote);
  }
  const auto at = std::find(withNote.begin(), withNote.end(), note) - withNote.begin();
  // A note that has gone already stands between its neighbours, one step away.
  const long target = at + step;
  if (target < 0 || target >= static_cast<long>(withNote.size())) return std::nullopt;
  if (withNote[static_cast<size_t>(target)] == note) return std::nullopt;
  return withNote[static_cast<size_t>(target)];
}

}  // namespace NoteFolder
