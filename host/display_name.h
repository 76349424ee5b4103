#pragma once

#include <glib.h>

#include <filesystem>
#include <string>

// A note's file name as GLib shows file names: readable when it is not UTF-8.
inline std::string displayName(const std::filesystem::path& note) {
  char* name = g_filename_display_basename(note.c_str());
  std::string text = name;
  g_free(name);
  return text;
}
