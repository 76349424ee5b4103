#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

// What a live preview watches: the note and the local files its text refers to as
// images. The scan is generous (a reference definition is watched too): a
// needless watch costs a render at worst, a missed one a stale preview. But
// only what the renderer could attach is watched: a hostile note names as many
// paths as it likes, anywhere.
namespace LiveWatch {

// The image references written in `text`: the destinations of "![alt](dest)",
// reference definitions "[label]: dest", "<img src=...>", and "![[file]]" embeds,
// in order of appearance, undecoded. Remote ones (with a scheme, or "//") are left
// out: they are never loaded.
std::vector<std::string_view> imageReferences(std::string_view text);

// The files to watch for `note` with `text`: the note itself first, then each
// local image reference the renderer could attach, in order of appearance and
// once each: percent-decoded (to UTF-8, as the renderer decodes), resolved
// against the note's folder and lexically normalised, at or below that folder,
// naming a .png, .jpg, .jpeg, .gif or .webp file, within the renderer's limits
// of a reference's length and of its path's pieces. Linear in the references
// (up to a logarithm), however many a note holds.
std::vector<std::filesystem::path> filesToWatch(const std::filesystem::path& note, std::string_view text);

// The most folders one window watches: each is a monitor of the system's, and
// they are shared with every other program of the user.
inline constexpr std::size_t folderLimit = 64;

// The folders that hold `files`, once each in order of first appearance, at
// most folderLimit of them: the note's own folder (of the first file) always.
std::vector<std::filesystem::path> foldersToWatch(const std::vector<std::filesystem::path>& files);

}  // namespace LiveWatch
