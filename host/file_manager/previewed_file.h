#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What a file manager's ShowFile call asks to show, decided from the URI alone
// (nothing is read from disk on the bus's thread): a note, which Zarnok's
// window shows, or anything else, which goes on to the previewer the desktop had.
struct PreviewedFile {
  enum class Kind { note, other };
  Kind kind = Kind::other;
  std::string uri;             // as the call gave it
  std::filesystem::path note;  // kind note: the absolute local path

  // Nothing when `uri` is no URI at all (no scheme, spaces, bad escapes, a
  // file: URI naming no local path), which the call refuses. A file: URI of a
  // Markdown name is a note; every other URI, trash:, recent:, network ones and
  // file: URIs of other names, is `other`.
  static std::optional<PreviewedFile> parse(std::string_view uri);
};
