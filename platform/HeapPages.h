#pragma once

#include <cstddef>

namespace platform {

//! Asks that this process's heap grow once by about `expected` bytes and that the system back
//! that part with huge pages where it can (transparent huge pages in "madvise" or "always"
//! mode). A process that fills tens of megabytes of fresh heap in small blocks then takes a page
//! fault per 2 MiB instead of one per 4 KiB. Blocks up to 32 MiB are taken from the heap rather
//! than mapped each on its own, and freed memory is kept for reuse rather than given back, so it
//! suits a short process that builds much and exits. A hint only: memory is still touched only
//! as it is used, and where the allocator or the system declines nothing else changes. Returns
//! true when the heap grew and the hint was taken.
bool PreferLargeHeapPages(std::size_t expected) noexcept;

}  // namespace platform
