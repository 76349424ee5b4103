#pragma once

#include <filesystem>
#include <string_view>

// Writes a reply to the file a caller named, trusting nothing that is there.
// The reply goes to a new file made exclusively in the output's folder (never
// through a link), which then takes the output's name by rename: a symbolic
// link at the output is replaced, not followed, an earlier reply is replaced
// whole, and a reader never sees half a reply.
//
// Refuses, leaving everything as it was, when the output names the note itself
// (`note`: its path; the same file under that name or as a hard link, or a link
// there), a directory, or a folder that cannot be written. No temporary survives
// a refusal or a failed write. Returns whether the output now holds `data`.
bool writeReplyFile(const std::filesystem::path& output, std::string_view data,
                    const std::filesystem::path& note);
