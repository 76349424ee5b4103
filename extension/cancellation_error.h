#pragma once

#include <exception>

// The error that ends a request whose task was cancelled; distinct from every
// PreviewFileError case.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};
