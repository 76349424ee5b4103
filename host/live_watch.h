#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

// What a live preview watches: the note and the files its reply says it was
// made from (the extension's own reading of the note, so the host never guesses
// which images it attached). Folders, not files, are watched: an editor that
// saves by renaming a new file over the note replaces the watched file, and a
// missing image may appear later.
namespace LiveWatch {

// The most folders one window watches: each is a monitor of the system's, and
// they are shared with every other program of the user. A hostile note names as
// many images as it likes, anywhere below its folder.
inline constexpr std::size_t folderLimit = 64;

// The folders that hold `files`, once each in order of first appearance, at
// most folderLimit of them: the note's own folder (of the first file) always.
std::vector<std::filesystem::path> foldersToWatch(const std::vector<std::filesystem::path>& files);

}  // namespace LiveWatch
