#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/preview_fonts.h"
#include "platform/bytes.h"
#include "publisher/font_file_system.h"

// Publishes the user's fonts into the shared container as a font snapshot (see
// FontSnapshotLayout): content-addressed font files and the manifest
// current.json, written so that a reader never sees a half-written snapshot and
// a crash at any point leaves the previous or the new snapshot whole. The only
// writer of the snapshot; single-threaded.
namespace FontPublisher {

// Largest publication input (PreviewFonts::publicationInputLimit).
inline constexpr std::int64_t inputLimit = PreviewFonts::publicationInputLimit;
// Largest number of `files` entries of an input.
inline constexpr std::size_t fileCountLimit = 96;
// Size of one read from the input.
inline constexpr std::size_t inputChunkSize = 65536;

// Everything on `fd` (standard input by default) to its end. The result keeps
// spare capacity behind its bytes so that the JSON reader can parse it where it
// lies. Fails with PreviewFileError `limit` after one byte more than inputLimit
// (the rest is left unread), `unavailable` when a read fails (EINTR is retried).
Bytes readInput(int fd = 0);

// Checks `data` completely (FontPublication::prepare, which decodes the fonts
// inside it, so no second copy of them is made), then under `root` (the
// container directory itself) syncs every directory above it, creates
// QuickLookFonts and fonts when missing (syncing each into its parent, made now
// or found), takes the snapshot lock exclusively, calls `afterOpen` (when given)
// before changing anything, removes leftover temporaries, removes the font files
// that neither the new nor the replaced manifest names, writes every font file
// and then current.json, each atomically, syncing in between. When the replaced
// manifest cannot be read for a passing reason (descriptors, memory, I/O), no
// font file is removed.
//
// Fails with PreviewFileError, the JSON reader's or writer's error, or the error
// of `afterOpen`. A failure before the first removal leaves the snapshot as it
// was (at most the two directories newly made); a later one leaves the previous
// current.json in place with every file it names, except when only the last
// directory sync failed, when the new current.json is already in place. The lock
// is released and every descriptor closed on every path.
void publish(const std::filesystem::path& root, Bytes data, const std::function<void()>& afterOpen = {});

// publish() through the given file system.
void publish(const std::filesystem::path& root, Bytes data, const std::function<void()>& afterOpen,
             FontFileSystem& files);

}  // namespace FontPublisher
