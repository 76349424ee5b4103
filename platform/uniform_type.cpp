#include "platform/uniform_type.h"

#include <gio/gio.h>

#include <memory>

namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const noexcept { g_free(text); }
};

bool isRegistered(const gchar* type) {
  GList* registered = g_content_types_get_registered();
  bool found = false;
  for (GList* item = registered; item; item = item->next) {
    if (g_strcmp0(static_cast<const gchar*>(item->data), type) == 0) found = true;
  }
  g_list_free_full(registered, g_free);
  return found;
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
