/*
 * Sorts a URI into note, other or refused from its text alone, narrowing it step by step:
 * characters, URI syntax, scheme, local path, then file name. Results of kind `other` keep the
 * text unchanged, so it can be passed on as it came.
 */
#include "host/file_manager/previewed_file.h"

#include <glib.h>

#include "host/note_folder.h"

namespace {

// What RFC 3986 allows unescaped anywhere in a URI; GLib's own check lets
// spaces and other bytes through.
bool onlyUriCharacters(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
    if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<PreviewedFile> PreviewedFile::parse(std::string_view uri) {
  const std::string text(uri);
  if (text.empty() || !onlyUriCharacters(text)) return std::nullopt;
  if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
  char* scheme = g_uri_parse_scheme(text.c_str());
  const bool local = scheme != nullptr && g_ascii_strcasecmp(scheme, "file") == 0;
  g_free(scheme);
  if (!local) return PreviewedFile{Kind::other, text, {}};
  char* hostname = nullptr;
  char* path = g_filename_from_uri(text.c_str(), &hostname, nullptr);
  const bool otherHost = hostname != nullptr && g_strcmp0(hostname, "localhost") != 0;
  g_free(hostname);
  if (path == nullptr) return std::nullopt;
  std::filesystem::path file(path);
  g_free(path);
  if (otherHost || !file.is_absolute()) return std::nullopt;
  // Works on the text only: /a/../b.md becomes /b.md without following links.
  file = file.lexically_normal();
  if (!NoteFolder::isMarkdownName(file)) return PreviewedFile{Kind::other, text, {}};
  return PreviewedFile{Kind::note, text, file};
}
