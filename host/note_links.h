#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// What the preview does with a link the page asks to follow. The page of a note is
// shown under a document URI of its own scheme that mirrors the note's path, so
// that relative links and wiki links resolve against the note's folder without
// giving the page any standing on the file system.
namespace NoteLinks {

// The scheme of the documents; a URI of it names a file path, never a load.
inline constexpr std::string_view documentScheme = "zarnok-note";

// The document URI of the page showing `note` (an absolute path): the scheme,
// "://", and the path percent-encoded byte by byte.
std::string documentUri(const std::filesystem::path& note);

struct Action {
  enum class Kind {
    stay,      // a place within the shown page (a footnote, a heading): scroll there
    external,  // http, https or mailto (to, cc, bcc, subject and body kept): the user's default application
    openNote,  // another note of the note's folder: show it in the same window
    missing,   // a note of the note's folder that is not there: say so
    refuse,    // anything else: nothing happens
  };
  Kind kind = Kind::refuse;
  std::string uri;             // with external: the URI to hand over
  std::filesystem::path note;  // with openNote: the note to show; with missing: the note not there
  std::string fragment;        // with openNote: the place in it, decoded, maybe empty
};

// Classifies the resolved URI of a link followed from the page of `note`. A link
// to a file opens it only when it is a regular Markdown file (".md" added to a
// name without extension, as wiki links are written) inside the note's folder or
// below it; ".." and symbolic links that leave the folder are refused. A link to
// a note of that folder that does not exist at all is `missing`.
Action classify(std::string_view uri, const std::filesystem::path& note);

// What a person is shown of a link of the page of `note` (on the status line,
// and what "Copy Link" copies): for a link within the folder, the file's path
// (".md" added as for wiki links, then "#" and the fragment as written, if
// any), as bytes; every other link as the page has it.
std::string linkText(std::string_view uri, const std::filesystem::path& note);

}  // namespace NoteLinks
