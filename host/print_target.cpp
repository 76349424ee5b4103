#include "host/print_target.h"

#include <glib.h>

PrintTarget PrintTarget::of(const std::filesystem::path& note,
                            const std::optional<std::filesystem::path>& documents,
                            const std::filesystem::path& home) {
  // The dialog takes the name as UTF-8: a name that is not is shown as GLib
  // shows file names.
  char* name = g_filename_display_name(note.stem().c_str());
  PrintTarget target{documents.value_or(home), name};
  g_free(name);
  if (target.name.empty()) target.name = "note";
  return target;
}
