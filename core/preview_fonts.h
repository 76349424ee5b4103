#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/preview_cancellation.h"
#include "core/preview_font_manifest.h"
#include "core/preview_font_snapshot.h"
#include "platform/app_group_container.h"
#include "platform/bundle.h"

// Operations on the user's published fonts: the manifest's rules, the shared
// container, the snapshot lock and the reading of a snapshot. Shared by the
// extension (a reader) and the publisher tool (the only writer).
namespace PreviewFonts {

// Byte limits of the custom font files; a size equal to a limit is accepted.
inline constexpr std::int64_t fileLimit = 67108864;    // 64 MiB: one font file
inline constexpr std::int64_t totalLimit = 134217728;  // 128 MiB: the distinct files of one manifest

// Largest current.json: the reader's read limit and the publisher's write limit.
inline constexpr std::int64_t manifestLimit = 131072;

// Format limits checked by validate(manifest).
inline constexpr std::size_t customFontCountLimit = 96;
inline constexpr std::size_t groupCountLimit = 32;    // entries of each group
inline constexpr std::size_t familyByteLimit = 1024;  // UTF-8 bytes of a family
inline constexpr std::int64_t minimumWeight = 1;
inline constexpr std::int64_t maximumWeight = 1000;
inline constexpr std::int64_t minimumFileSize = 4;  // the sfnt version tag

// The family every custom font carries: this prefix followed by its digest.
inline constexpr std::string_view customFamilyPrefix = "ZarnokCustomFont-";

// Returns when the manifest is valid; throws PreviewFileError `limit` when its
// distinct files together exceed totalLimit, `unavailable` for every other broken
// rule. Pure: no state, no file.
void validate(const PreviewFontManifest& manifest);

// Returns when `bytes` are the file `font` describes: its size, its SHA-256 digest
// and an sfnt version tag matching the file's extension ("true" or 00 01 00 00 for
// ".ttf", "OTTO" for ".otf"). Throws PreviewFileError `unavailable` otherwise.
void validate(std::span<const std::uint8_t> bytes, const CachedPreviewFont& font);

// The Info.plist key that holds the application-group identifier.
inline constexpr std::string_view appGroupKey = "ZarnokQuickLookAppGroup";

// The build's application-group suffix (reverse DNS), the part after the team prefix.
inline constexpr std::string_view appGroupSuffix = ZARNOK_APP_GROUP_SUFFIX;

// Whether `identifier` is, as a whole, ten characters from A-Z and 0-9, a point
// and `suffix` (compared case-sensitively).
bool isAppGroupIdentifier(std::string_view identifier, std::string_view suffix = appGroupSuffix);

// The publisher tool's interface, for the host that runs it: the argument that
// selects publication (compared byte for byte), and the largest publication input
// it reads on standard input, the base64 form of totalLimit bytes of fonts with
// room for the manifest.
inline constexpr std::string_view publishArgument = "--publish";
inline constexpr std::int64_t publicationInputLimit = 188743680;  // 180 MiB

// The identifier stored in `bundle`'s Info.plist under appGroupKey, when it is a
// string that passes isAppGroupIdentifier.
std::optional<std::string> appGroupIdentifier(const Bundle& bundle, std::string_view suffix = appGroupSuffix);

// The shared container: the identifier of `bundle` and the container the platform
// gives for it (see appGroupContainer). Nothing when there is no bundle, no valid
// identifier or no container. Never throws; repeats every lookup on each call.
std::optional<std::filesystem::path> container(const std::optional<Bundle>& bundle,
                                               const HomeDirectories& home) noexcept;

// The container of the running code's own bundle, for the current user.
std::optional<std::filesystem::path> container() noexcept;

// The snapshot lock retry loop.
inline constexpr int lockAttempts = 300;
inline constexpr int lockPauseMicroseconds = 10000;  // after each failed attempt

// Takes the advisory lock `operation` (LOCK_SH or LOCK_EX; LOCK_NB is added) on
// the open descriptor `fd`, trying lockAttempts times with a pause after each
// attempt that finds the lock held elsewhere (or is interrupted). Checks the
// token before every attempt. Throws PreviewFileError `unavailable` when the lock
// is not obtained (contention past the attempts, any other flock error, or
// cancellation); the descriptor is then left open and unlocked. Never releases:
// the caller unlocks (PreviewFontLockGuard) before closing the descriptor. Blocks
// the calling thread for up to about 3 s.
void lock(int fd, int operation, const PreviewCancellation& cancellation = PreviewCancellation());

// The snapshot under `root` (the container directory) read whole under the shared
// lock, which is tried once, never waited for. Throws PreviewFileError
// (`unavailable` or `limit`) or the JSON reader's error; every descriptor it opens
// is closed, and the lock released, on every path.
PreviewFontSnapshot read(const std::filesystem::path& root,
                         const PreviewCancellation& cancellation = PreviewCancellation());

// read() that calls `afterFont` once each custom font has been handled (its file
// read or already held, its rule added), under the lock; what it throws leaves
// read() as its own error. Lets tests act between two font files.
PreviewFontSnapshot read(const std::filesystem::path& root, const PreviewCancellation& cancellation,
                         const std::function<void(const CachedPreviewFont&)>& afterFont);

// The validated manifest of the snapshot under `root` together with the snapshot
// read from it, both from one reading under the shared lock: what a preview
// started now would use. For a host that shows the user what is published. Same
// failures as read().
struct PreviewFontReading {
  PreviewFontManifest manifest;
  PreviewFontSnapshot snapshot;
};
PreviewFontReading readWithManifest(const std::filesystem::path& root,
                                    const PreviewCancellation& cancellation = PreviewCancellation());

// The fonts published in the shared container, read anew; the empty snapshot when
// there are none or anything about them is wrong. Never fails.
PreviewFontSnapshot load(const PreviewCancellation& cancellation) noexcept;

// load() for a given container (or none).
PreviewFontSnapshot load(const std::optional<std::filesystem::path>& container,
                         const PreviewCancellation& cancellation) noexcept;

}  // namespace PreviewFonts
