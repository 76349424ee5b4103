#pragma once

#include <filesystem>
#include <memory>

#include "host/mhtml_reply.h"

// A note deleted, moved or renamed away while shown. The extension answers it
// as any file it cannot read ("The note could not be read."); the window says
// that it is gone instead, in the user's language, from the same message
// tables as the extension's own notices (key "gone" of its languages.json),
// and shows the note again once it is back.
namespace GoneNote {

// Whether the extension's `reply` for `note` is the notice of a file it could
// not read while `note` names nothing any more. Looks at the name only (lstat):
// never opens anything.
bool isGone(const std::filesystem::path& note, const MhtmlReply& reply) noexcept;

// The notice page to show in its place: the note's name and the localized
// sentence from `languagesFile`, in English when that cannot be read.
std::shared_ptr<const MhtmlReply> notice(const std::filesystem::path& note,
                                         const std::filesystem::path& languagesFile);

// Where the extension's message tables are, beside the host in its bundle.
std::filesystem::path languagesFile(const std::filesystem::path& extensionExecutable);

}  // namespace GoneNote
