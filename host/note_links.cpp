#include "host/note_links.h"

#include <optional>
#include <system_error>

#include "host/note_folder.h"

namespace NoteLinks {

namespace {

bool startsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding to bytes: file names need not be UTF-8.
std::optional<std::string> decodeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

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
  char separator = '?';
  while (!query.empty()) {
    const size_t ampersand = query.find('&');
    const std::string_view field = query.substr(0, ampersand);
    query = ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
    auto name = decodeBytes(field.substr(0, field.find('=')));
    if (!name) continue;
    for (char& c : *name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (*name != "to" && *name != "cc" && *name != "bcc" && *name != "subject" && *name != "body") continue;
    kept += separator;
    kept += field;
    separator = '&';
  }
  return kept;
}

}  // namespace

std::string documentUri(const std::filesystem::path& note) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = std::string(documentScheme) + "://";
  for (const char c : note.string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0xF];
    }
  }
  return uri;
}

Action classify(std::string_view uri, const std::filesystem::path& note) {
  Action action;
  if (startsWithFolded(uri, "http:") || startsWithFolded(uri, "https:")) {
    action.kind = Action::Kind::external;
    action.uri = std::string(uri);
    return action;
  }
  if (startsWithFolded(uri, "mailto:")) {
    action.kind = Action::Kind::external;
    action.uri = mailtoWithoutExtras(uri);
    return action;
  }
  const std::string prefix = std::string(documentScheme) + "://";
  if (!startsWithFolded(uri, prefix)) return action;

  std::string_view rest = uri.substr(prefix.size());
  std::string_view fragment;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  // A query has no meaning for a file; a link that carries one is not a note.
  if (rest.find('?') != std::string_view::npos) return action;
  const auto path = decodeBytes(rest);
  const auto decodedFragment = decodeBytes(fragment);
  if (!path || !decodedFragment || path->empty() || path->front() != '/') return action;

  const std::filesystem::path target = std::filesystem::path(*path).lexically_normal();
  if (target == note.lexically_normal()) {
    action.kind = Action::Kind::stay;
    return action;
  }
  // Wiki links name a note without its extension: "Another Note" is "Another Note.md".
  std::filesystem::path candidate = target;
  if (!NoteFolder::isMarkdownName(candidate)) candidate += ".md";
  if (!isRegularFile(candidate) || !NoteFolder::staysInside(candidate, note.parent_path())) {
    std::error_code error;
    const auto relative = candidate.lexically_relative(note.parent_path());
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
  if (!startsWithFolded(uri, prefix)) return std::string(uri);
  std::string_view rest = uri.substr(prefix.size());
  std::string_view fragment;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
  }
  const auto path = decodeBytes(rest);
  if (!path || path->empty() || path->front() != '/') return std::string(uri);
  std::filesystem::path target = std::filesystem::path(*path).lexically_normal();
  if (target != note.lexically_normal() && !NoteFolder::isMarkdownName(target) && !isRegularFile(target)) {
    target += ".md";
  }
  return target.string() + std::string(fragment);
}

}  // namespace NoteLinks
