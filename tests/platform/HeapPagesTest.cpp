// The heap hint: small blocks taken after it land in memory that the system may back with huge
// pages, and the blocks work as any others.

#include "platform/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

// The THPeligible value of the mapping that holds `address`, from /proc/self/smaps.
std::optional<int> HugePageEligible(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0) {
            return std::stoi(line.substr(12));
        }
    }
    return std::nullopt;
}

bool HugePagesOff() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return text.empty() || text.find("[never]") != std::string::npos;
}

TEST(HeapPages, SmallBlocksAfterTheHintLandInMemoryEligibleForHugePages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no heap of its own to advise";
#endif
    if (HugePagesOff()) {
        GTEST_SKIP() << "this system has transparent huge pages switched off";
    }
    std::vector<std::unique_ptr<char[]>> before;
    before.push_back(std::make_unique<char[]>(4096));
    ASSERT_EQ(HugePageEligible(before.back().get()), 0) << "the heap was eligible already";

    ASSERT_TRUE(PreferLargeHeapPages(std::size_t{64} << 20));
    // Enough small blocks to leave the heap's old top behind, as an offline run's texts do.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 4096; ++i) {
        blocks.push_back(std::make_unique<char[]>(1000));
        blocks.back()[999] = static_cast<char>(i);
    }
    EXPECT_EQ(HugePageEligible(blocks.back().get()), 1);
    // A block as large as a big snapshot's text comes from the same heap.
    auto large = std::make_unique<char[]>(std::size_t{20} << 20);
    large[(std::size_t{20} << 20) - 1] = 'x';
    EXPECT_EQ(HugePageEligible(large.get()), 1);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(blocks[i][999], static_cast<char>(i));
    }
}

}  // namespace
}  // namespace platform
