#include "core/preview_files.h"

// Until images are resolved, every reference is refused.
PreviewFiles::Image PreviewFiles::image(std::string_view, const PreviewUrl&, const PreviewCancellation&) {
  throw PreviewFileError(PreviewFileError::unavailable);
}
