#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The Markdown notes of one folder in the order a file manager lists them, for
// stepping to the previous and next note. Reads the folder each time it is asked
// (FolderListing keeps a listing, read off the main thread, and follows it).
namespace NoteFolder {

// Whether `path` names a Markdown note by its extension (".md", ".markdown",
// ".mdown", ".mkd", ".mkdn", ".mdwn", ".mdtxt", ".mdtext", in any case).
bool isMarkdownName(const std::filesystem::path& path);

// Whether `path`, every symbolic link resolved, lies in `folder` (resolved too)
// or below it. The one rule for symbolic links among notes: Left and Right, and
// links followed from a page, go where it holds and nowhere else.
bool staysInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The regular files with a Markdown name in `folder` (symbolic links followed
// when they stay inside it, by staysInside), hidden files excluded, sorted by GLib's file-name collation
// (natural order: "Note 2" before "Note 10", case and accents after the letters). Empty when the folder
// cannot be read.
std::vector<std::filesystem::path> notesIn(const std::filesystem::path& folder);

// Sorts file names the way `notesIn` does.
void sortByCollation(std::vector<std::filesystem::path>& paths);

// The notes of one folder as notesIn lists them, each after its collation key,
// so that a note's place, or where it would stand once gone, is found by a
// binary search. Plain value.
struct Listing {
  std::vector<std::pair<std::string, std::filesystem::path>> notes;
};
Listing list(const std::filesystem::path& folder);

// The note `step` places after `note` (negative: before) among the notes of
// `listing`; nothing past either end, or when `note` is no longer there and no
// note sorts beside its name. Logarithmic in the notes.
std::optional<std::filesystem::path> neighbourIn(const Listing& listing, const std::filesystem::path& note,
                                                 int step);

// The same among the notes of its folder, read now.
std::optional<std::filesystem::path> neighbour(const std::filesystem::path& note, int step);

}  // namespace NoteFolder
