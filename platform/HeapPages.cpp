#include "platform/HeapPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// The largest block malloc will take from its heap instead of mapping it alone.
constexpr int kLargestHeapBlock = 32 << 20;
// More than a fresh heap's free top holds, so that the first block makes it grow.
constexpr std::size_t kGrowth = std::size_t{1} << 20;

}  // namespace

bool PreferLargeHeapPages(std::size_t expected) noexcept {
    const auto pad = static_cast<int>(std::min<std::size_t>(expected, INT_MAX / 2));
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 0 ||
        mallopt(M_TRIM_THRESHOLD, INT_MAX / 2) == 0 || mallopt(M_TOP_PAD, pad) == 0) {
        return false;
    }
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Volatile, so that the pair is not left out: the growth is all it is for.
    void* volatile block = std::malloc(kGrowth);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
    if (block == nullptr || after <= start) {
        return false;  // the heap did not grow (the allocator maps, or the system refused)
    }
    return madvise(reinterpret_cast<void*>(start), after - start, MADV_HUGEPAGE) == 0;
}

}  // namespace platform
