#pragma once

#include <exception>
#include <system_error>

// The error kind of file access, validation and publication. Carries no text:
// callers turn it into a localized notice or an exit status. A cancelled
// operation is reported as `unavailable`.
class PreviewFileError : public std::exception {
 public:
  // The values are the case indexes handed to the platform as error codes.
  enum Case : int { unavailable = 0, limit = 1, encoding = 2 };

  explicit PreviewFileError(Case c) noexcept : case_(c) {}

  Case kind() const noexcept { return case_; }
  const char* what() const noexcept override;

  friend bool operator==(const PreviewFileError& a, const PreviewFileError& b) noexcept {
    return a.case_ == b.case_;
  }

 private:
  Case case_;
};

// The platform's error object for this kind: the category is named after the
// qualified type ("ZarnokQuickLook.PreviewFileError"), the value is the case index.
const std::error_category& previewFileErrorCategory() noexcept;
std::error_code makeErrorCode(const PreviewFileError& error) noexcept;
