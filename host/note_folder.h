#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// The Markdown notes of one folder in the order a file manager lists them, for
// stepping to the previous and next note. Reads the folder each time it is asked:
// notes come and go while a window is open.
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

// The note `step` places after `note` (negative: before) among the notes of its
// folder; nothing past either end, or when `note` is no longer there and no note
// sorts beside its name.
std::optional<std::filesystem::path> neighbour(const std::filesystem::path& note, int step);

}  // namespace NoteFolder
