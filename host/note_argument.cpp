/*
 * Checks a path from the most basic obstacle to the most specific and returns the sentence for the
 * first that applies.
 */
#include "host/note_argument.h"

#include <glib/gi18n-lib.h>

#include <system_error>

#include "host/formatted_text.h"
#include "host/note_folder.h"

namespace NoteArgument {

std::optional<std::string> problem(const std::filesystem::path& path) {
  const char* name = path.c_str();
  std::error_code error;
  // status() follows symbolic links, so a link is judged by its target, and a dangling one counts
  // as not existing.
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    // Other failures, such as a parent folder without search permission, carry the system's
    // reason.
    if (error && error != std::errc::no_such_file_or_directory)
      return formattedText(_("\"%s\" cannot be read: %s."), name, error.message().c_str());
    return formattedText(_("\"%s\" does not exist."), name);
  }
  if (std::filesystem::is_directory(status)) return formattedText(_("\"%s\" is a folder; give a Markdown note in it."), name);
  if (!std::filesystem::is_regular_file(status)) return formattedText(_("\"%s\" is not a file."), name);
  // The extension is taken from the path as given, not from a link's target.
  if (!NoteFolder::isMarkdownName(path)) return formattedText(_("\"%s\" is not a Markdown note (.md)."), name);
  return std::nullopt;
}

}  // namespace NoteArgument
