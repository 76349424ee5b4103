#pragma once

#include "platform/bytes.h"

// Asks the kernel to back the not yet touched capacity of `buffer` with huge
// pages. Worth it for buffers of tens of megabytes that are filled once: each
// fresh 4 KiB page costs a fault of its own, and on a virtual machine a costly
// one. Only a hint: where it is refused, or for a small buffer, nothing changes.
void adviseHugePages(const Bytes& buffer) noexcept;
