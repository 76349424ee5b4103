#pragma once

#include <string_view>

// Sandbox access to a local file (by its path) for the lifetime of this object: begun on
// construction, ended on destruction exactly once and only if it was granted.
// Linux has no such sandbox: access is never granted and ending it does nothing,
// so whether a file can be used is decided by opening it.
class SecurityScopedAccess {
 public:
  explicit SecurityScopedAccess(std::string_view path) noexcept;
  ~SecurityScopedAccess();
  SecurityScopedAccess(const SecurityScopedAccess&) = delete;
  SecurityScopedAccess& operator=(const SecurityScopedAccess&) = delete;

  bool granted() const noexcept { return granted_; }

 private:
  bool granted_ = false;
};
