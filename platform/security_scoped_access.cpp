#include "platform/security_scoped_access.h"

SecurityScopedAccess::SecurityScopedAccess(std::string_view) noexcept : granted_(false) {}

SecurityScopedAccess::~SecurityScopedAccess() {
  // Nothing was granted, so there is nothing to give back.
}
