#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Whether a path given to `Zarnok` can be previewed at all, checked before any
// window opens: the extension answers the rest (a note too long, not text) with
// its own notice pages.
namespace NoteArgument {

// One sentence for the user, naming `path` as given, when it cannot be
// previewed: it does not exist, is a folder, is not a regular file, or has no
// Markdown extension. Nothing when it can.
std::optional<std::string> problem(const std::filesystem::path& path);

}  // namespace NoteArgument
