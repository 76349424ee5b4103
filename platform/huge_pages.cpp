#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

void adviseHugePages(const Bytes& buffer) noexcept {
  constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
  // Only the whole huge pages inside the allocation: the advice covers whole
  // mappings' pages, and the allocator's bookkeeping before the data is not ours.
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  const auto begin = (start + huge - 1) & ~(huge - 1);
  const auto end = (start + buffer.capacity()) & ~(huge - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
