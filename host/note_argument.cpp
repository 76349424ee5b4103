#include "host/note_argument.h"

#include <system_error>

#include "host/note_folder.h"

namespace NoteArgument {

std::optional<std::string> problem(const std::filesystem::path& path) {
  const std::string name = "\"" + path.string() + "\"";
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    if (error && error != std::errc::no_such_file_or_directory)
      return name + " cannot be read: " + error.message() + ".";
    return name + " does not exist.";
  }
  if (std::filesystem::is_directory(status)) return name + " is a folder; give a Markdown note in it.";
  if (!std::filesystem::is_regular_file(status)) return name + " is not a file.";
  if (!NoteFolder::isMarkdownName(path)) return name + " is not a Markdown note (.md).";
  return std::nullopt;
}

}  // namespace NoteArgument
