/*
 * Tells a vanished note from one that merely cannot be read, and builds the page that says so. The
 * page joins the note's name with a sentence from the JSON tables; a missing or malformed table
 * file costs only the translation.
 */
#include "host/gone_note.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/host_notice.h"
#include "platform/localization_matcher.h"
#include "platform/preferred_languages.h"

namespace GoneNote {

namespace {

constexpr const char* fallbackText = "The note is no longer there. It was moved, renamed or deleted.";

// The "gone" text of the table that best fits the user's languages, as the
// extension chooses its own: English when none fits or the text is missing.
std::string goneText(const std::filesystem::path& languagesFile) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(languagesFile.c_str(), &contents, &length, nullptr)) return fallbackText;
  // The last argument turns exceptions off: malformed JSON gives a discarded value, which the
  // object test below rejects.
  const auto tables = nlohmann::json::parse(contents, contents + length, nullptr, false);
  g_free(contents);
  if (!tables.is_object()) return fallbackText;
  std::vector<std::string> identifiers;
  for (const auto& [identifier, table] : tables.items()) identifiers.push_back(identifier);
  const std::string chosen =
      LocalizationMatcher::bestMatch(identifiers, PreferredLanguages::current()).value_or("en");
  // If the chosen table lacks the text, English is tried, then the built-in sentence.
  for (const std::string& identifier : {chosen, std::string("en")}) {
    const auto table = tables.find(identifier);
    if (table == tables.end() || !table->is_object()) continue;
    const auto text = table->find("gone");
    if (text != table->end() && text->is_string()) return text->get<std::string>();
  }
  return fallbackText;
}

}  // namespace

bool isGone(const std::filesystem::path& note, const MhtmlReply& reply) noexcept {
  if (reply.notice != "file") return false;
  struct stat status {};
  // ENOTDIR means a parent is no longer a directory. Other errors, such as a denied permission, do
  // not count as gone, nor does a dangling symbolic link.
  return ::lstat(note.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::shared_ptr<const MhtmlReply> notice(const std::filesystem::path& note,
                                         const std::filesystem::path& languagesFile) {
  auto reply = std::make_shared<MhtmlReply>();
  char* name = g_filename_display_basename(note.c_str());
  reply->page = {"text/html; charset=utf-8", HostNotice::page(name, goneText(languagesFile))};
  g_free(name);
  // Differs from "file", so isGone is false for this page itself.
  reply->notice = "gone";
  return reply;
}

// Two levels up: /b/bin/x gives /b/Resources/Preview/languages.json.
std::filesystem::path languagesFile(const std::filesystem::path& extensionExecutable) {
  return extensionExecutable.parent_path().parent_path() / "Resources/Preview/languages.json";
}

}  // namespace GoneNote
