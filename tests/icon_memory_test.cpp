#include "icon_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::uintptr_t block_size = std::uintptr_t{2} << 20;

struct piece {
    std::uintptr_t start;
    std::size_t size;
};

// Many pieces of mixed sizes, over several blocks, with requests too large to
// carve among them: each is aligned, writable whole, and apart from the rest.
TEST(IconMemory, PiecesAreAlignedAndNeverOverlap)
{
    std::mt19937 random(20261217);
    std::vector<piece> pieces;
    std::size_t carved = 0; // enough to fill a few blocks
    while (carved < (std::size_t{5} << 20)) {
        const std::size_t size =
            random() % 8 == 0 ? random() % (3 * icon_memory_largest_carved) : random() % 3000;
        auto* memory = static_cast<unsigned char*>(allocate_icon_memory(size));
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0u);
        std::memset(memory, 0xA5, size);
        const auto start = reinterpret_cast<std::uintptr_t>(memory);
        // A carved piece lies inside one 2 MiB block.
        if (size > 0 && size <= icon_memory_largest_carved) {
            EXPECT_EQ(start / block_size, (start + size - 1) / block_size) << "size " << size;
        }
        pieces.push_back({start, size});
        if (size <= icon_memory_largest_carved)
            carved += size;
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const piece& a, const piece& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_LE(pieces[i - 1].start + pieces[i - 1].size, pieces[i].start) << "piece " << i;
}

// A block fills its whole 2 MiB-aligned span, so memory of its own never
// shares that span with carved pieces.
TEST(IconMemory, LargeRequestsAreServedApart)
{
    const auto block_of = [](const void* memory) {
        return reinterpret_cast<std::uintptr_t>(memory) / block_size;
    };
    void* before = allocate_icon_memory(100);
    void* large = allocate_icon_memory(icon_memory_largest_carved + 1);
    void* after = allocate_icon_memory(100);
    ASSERT_TRUE(before != nullptr && large != nullptr && after != nullptr);
    EXPECT_NE(block_of(large), block_of(before));
    EXPECT_NE(block_of(large), block_of(after));
    std::memset(large, 1, icon_memory_largest_carved + 1);
}

TEST(IconMemory, NothingWhenTheSizeCannotBeHad)
{
    EXPECT_EQ(allocate_icon_memory(SIZE_MAX), nullptr);
    EXPECT_EQ(allocate_icon_memory(SIZE_MAX / 2), nullptr);
}

// Under AddressSanitizer, a write one byte past a piece is caught before it
// reaches the next piece.
TEST(IconMemoryDeathTest, OverrunIsReported)
{
#if defined(__SANITIZE_ADDRESS__)
    auto* first = static_cast<volatile unsigned char*>(allocate_icon_memory(40));
    ASSERT_NE(allocate_icon_memory(40), nullptr);
    EXPECT_DEATH(first[40] = 1, "AddressSanitizer: use-after-poison");
#else
    GTEST_SKIP() << "only AddressSanitizer sees an overrun";
#endif
}

} // namespace
