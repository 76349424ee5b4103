/*
 * Sorts the URI of a link by a chain of tests in which the first match returns; an Action starts
 * as a refusal, so each return that sets no kind refuses. documentUri writes the form that
 * classify and linkText take apart again: scheme, then fragment, then path. The fragment is cut
 * off before anything is decoded, so that a "%23" in a file name stays part of the name. Nothing
 * is kept between calls, but both readers ask the file system, so the same link can get another
 * answer later.
 */
#include "host/note_links.h"

#include <optional>
#include <system_error>

#include "host/note_folder.h"
#include "platform/ascii.h"
#include "platform/percent_decoding.h"
#include "platform/percent_encoding.h"

namespace NoteLinks {

namespace {

// Follows symbolic links, and the error_code overload makes a path that is absent or cannot be
// examined false instead of an exception.
bool isRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A mailto link with only the fields that address and write a message: a mail
// client may take others ("attach", "attachment") as an order to attach a file.
// A field's name is compared once decoded, as the mail client decodes it.
std::string mailtoWithoutExtras(std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  const size_t question = uri.find('?');
  std::string kept(uri.substr(0, question));
  if (question == std::string_view::npos) return kept;
  std::string_view query = uri.substr(question + 1);
  // Turns to '&' only once a field is kept, so the first survivor follows the '?' whatever was
  // dropped before it: "mailto:?attach=x&subject=Hi&body=Yo" becomes "mailto:?subject=Hi&body=Yo".
  char separator = '?';
  while (!query.empty()) {
    const size_t ampersand = query.find('&');
    const std::string_view field = query.substr(0, ampersand);
    query = ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
    auto name = PercentDecoding::decodeBytes(field.substr(0, field.find('=')));
    if (!name) continue;
    const std::string lowered = Ascii::lowered(*name);
    if (lowered != "to" && lowered != "cc" && lowered != "bcc" && lowered != "subject" && lowered != "body")
      continue;
    kept += separator;
    // Kept as written, still encoded; the decoded name serves the comparison alone.
    kept += field;
    separator = '&';
  }
  return kept;
}

}  // namespace

std::string documentUri(const std::filesystem::path& note) {
  return std::string(documentScheme) + "://" + PercentEncoding::encodePath(note.string());
}

Action classify(std::string_view uri, const std::filesystem::path& note) {
  Action action;
  if (Ascii::startsWithFolded(uri, "http:") || Ascii::startsWithFolded(uri, "https:")) {
    action.kind = Action::Kind::external;
    action.uri = std::string(uri);
    return action;
  }
  if (Ascii::startsWithFolded(uri, "mailto:")) {
    action.kind = Action::Kind::external;
    action.uri = mailtoWithoutExtras(uri);
    return action;
  }
  const std::string prefix = std::string(documentScheme) + "://";
  if (!Ascii::startsWithFolded(uri, prefix)) return action;

  std::string_view rest = uri.substr(prefix.size());
  std::string_view fragment;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  // A query has no meaning for a file; a link that carries one is not a note.
  if (rest.find('?') != std::string_view::npos) return action;
  const auto path = PercentDecoding::decodeBytes(rest);
  const auto decodedFragment = PercentDecoding::decodeBytes(fragment);
  if (!path || !decodedFragment || path->empty() || path->front() != '/') return action;

  const std::filesystem::path target = std::filesystem::path(*path).lexically_normal();
  // Compared before the file system is asked, so links within the page work even when the note has
  // been deleted or has no Markdown name.
  if (target == note.lexically_normal()) {
    action.kind = Action::Kind::stay;
    return action;
  }
  // Wiki links name a note without its extension: "Another Note" is "Another Note.md".
  std::filesystem::path candidate = target;
  // Appended, not put in place of an extension: "Version 1.2" becomes "Version 1.2.md". A link to
  // "photo.png" likewise looks for "photo.png.md".
  if (!NoteFolder::isMarkdownName(candidate)) candidate += ".md";
  if (!isRegularFile(candidate) || !NoteFolder::staysInside(candidate, note.parent_path())) {
    std::error_code error;
    const auto relative = candidate.lexically_relative(note.parent_path());
    // symlink_status looks at the link itself, so a dangling symbolic link counts as present and
    // is refused, not reported missing.
    const auto absent = [&error](const std::filesystem::path& path) {
      return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    if (absent(target) && absent(candidate) && !relative.empty() && *relative.begin() != "..") {
      action.kind = Action::Kind::missing;
      action.note = candidate;
    }
    return action;
  }
  action.kind = Action::Kind::openNote;
  action.note = candidate;
  action.fragment = *decodedFragment;
  return action;
}

std::string linkText(std::string_view uri, const std::filesystem::path& note) {
  const std::string prefix = std::string(documentScheme) + "://";
  if (!Ascii::startsWithFolded(uri, prefix)) return std::string(uri);
  std::string_view rest = uri.substr(prefix.size());
  std::string_view fragment;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
  }
  const auto path = PercentDecoding::decodeBytes(rest);
  if (!path || path->empty() || path->front() != '/') return std::string(uri);
  std::filesystem::path target = std::filesystem::path(*path).lexically_normal();
  // Unlike classify, leaves the name of an existing regular file alone, so "photo.png" is shown as
  // it is.
  if (target != note.lexically_normal() && !NoteFolder::isMarkdownName(target) && !isRegularFile(target)) {
    target += ".md";
  }
  return target.string() + std::string(fragment);
}

}  // namespace NoteLinks
