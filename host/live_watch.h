#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

// What a live preview watches: the note and the local files its text refers to as
// images. The scan is generous (a reference definition or an image the renderer
// will refuse is watched too): a needless watch costs a render at worst, a missed
// one a stale preview.
namespace LiveWatch {

// The image references written in `text`: the destinations of "![alt](dest)",
// reference definitions "[label]: dest", "<img src=...>", and "![[file]]" embeds,
// in order of appearance, undecoded. Remote ones (with a scheme, or "//") are left
// out: they are never loaded.
std::vector<std::string_view> imageReferences(std::string_view text);

// The files to watch for `note` with `text`: the note itself first, then each
// local image reference percent-decoded and resolved against the note's folder,
// lexically normalised, without duplicates.
std::vector<std::filesystem::path> filesToWatch(const std::filesystem::path& note, std::string_view text);

}  // namespace LiveWatch
