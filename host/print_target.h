#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where "Print to File" offers to put the PDF of a note: named after the note,
// in the user's documents folder (the home folder when there is none), never
// GTK's "output.pdf" in whatever folder the host was started from. A plain
// value; choosing it touches nothing.
struct PrintTarget {
  std::filesystem::path folder;
  std::string name;  // without extension (the dialog adds the format's), UTF-8

  // For `note`, with the user's documents folder if it exists, and home.
  static PrintTarget of(const std::filesystem::path& note,
                        const std::optional<std::filesystem::path>& documents,
                        const std::filesystem::path& home);
};
