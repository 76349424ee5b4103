#include "platform/uniform_type.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const noexcept { g_free(text); }
};

// A type as the database names it: a media type and a subtype of the characters
// MIME allows, nothing that could step out of a folder.
bool isTypeName(std::string_view type) {
  const auto slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size() ||
      type.find('/', slash + 1) != std::string_view::npos || type.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(type.begin(), type.end(), [](char c) {
    return g_ascii_isalnum(c) || std::string_view("/!#$&^_.+-").find(c) != std::string_view::npos;
  });
}

// Whether the shared MIME database describes `type`: it keeps one <type>.xml per
// type it knows in each of its folders. Looking there costs a few file lookups,
// where listing every registered type reads every folder of the database.
bool isRegistered(const gchar* type) {
  if (!isTypeName(type)) return false;
  for (const gchar* const* folder = g_content_type_get_mime_dirs(); *folder; ++folder) {
    std::unique_ptr<gchar, GFreeDeleter> description(g_strconcat(*folder, "/", type, ".xml", nullptr));
    if (g_file_test(description.get(), G_FILE_TEST_IS_REGULAR)) return true;
  }
  return false;
}

}  // namespace

std::string UniformType::forMimeType(std::string_view mimeType) {
  std::string text(mimeType);
  if (text.empty() || text.find('\0') != std::string::npos) return std::string(genericData);
  std::unique_ptr<gchar, GFreeDeleter> type(g_content_type_from_mime_type(text.c_str()));
  if (!type || g_content_type_is_unknown(type.get()) || !isRegistered(type.get())) {
    return std::string(genericData);
  }
  return type.get();
}
