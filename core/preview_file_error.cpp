/*
 * Gives each error case two fixed spellings, a full one for what() and a short one for the
 * category, and packs a case into a std::error_code.
 */
#include "core/preview_file_error.h"

#include <string>

namespace {

class PreviewFileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "ZarnokQuickLook.PreviewFileError"; }
  std::string message(int value) const override {
    switch (value) {
      case PreviewFileError::unavailable: return "unavailable";
      case PreviewFileError::limit: return "limit";
      case PreviewFileError::encoding: return "encoding";
    }
    // An error_code can hold any int, so a value outside the enum still gets a text.
    return "unknown";
  }
};

}  // namespace

const char* PreviewFileError::what() const noexcept {
  switch (case_) {
    case unavailable: return "PreviewFileError.unavailable";
    case limit: return "PreviewFileError.limit";
    case encoding: return "PreviewFileError.encoding";
  }
  return "PreviewFileError";
}

const std::error_category& previewFileErrorCategory() noexcept {
  // Categories compare by address, so every code has to refer to this single instance.
  static const PreviewFileErrorCategory category;
  return category;
}

std::error_code makeErrorCode(const PreviewFileError& error) noexcept {
  return {static_cast<int>(error.kind()), previewFileErrorCategory()};
}
