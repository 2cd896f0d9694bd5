#include "icon_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct piece {
    std::uintptr_t start;
    std::size_t size;
};

// Many pieces of mixed sizes, a few of them larger than most regions: each is
// aligned, writable whole and apart from the rest, and each follows the piece
// before it with no more than alignment and a sanitizer's guard between them,
// unless it opens a region of its own, which starts a new huge page.
TEST(IconMemory, PiecesComeBackToBackAndNeverOverlap)
{
    constexpr std::uintptr_t region_unit = icon_memory_region_unit;
    constexpr std::size_t most_gap = alignof(std::max_align_t) + 64;
    std::mt19937 random(20261217);
    std::vector<piece> pieces;
    std::size_t total = 0;
    while (total < 3 * icon_memory_first_region) {
        const std::size_t size = random() % 64 == 0 ? random() % (40 << 20) : random() % 40000;
        auto* memory = static_cast<unsigned char*>(allocate_icon_memory(size));
        ASSERT_NE(memory, nullptr);
        const auto start = reinterpret_cast<std::uintptr_t>(memory);
        EXPECT_EQ(start % alignof(std::max_align_t), 0u);
        if (size > 0) {
            std::memset(memory, 0xA5, std::min<std::size_t>(size, 4096));
            memory[size - 1] = 0x5A;
        }
        if (!pieces.empty()) {
            const piece& last = pieces.back();
            const bool follows =
                start >= last.start + last.size && start - (last.start + last.size) <= most_gap;
            EXPECT_TRUE(follows || start % region_unit == 0)
                << "piece " << pieces.size() << " of " << size << " bytes";
        }
        pieces.push_back({start, size});
        total += size;
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const piece& a, const piece& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_LE(pieces[i - 1].start + pieces[i - 1].size, pieces[i].start) << "piece " << i;
}

// A piece larger than any region the growth would give still gets one.
TEST(IconMemory, PieceLargerThanARegion)
{
    const std::size_t size = icon_memory_largest_region + 1;
    auto* memory = static_cast<unsigned char*>(allocate_icon_memory(size));
    ASSERT_NE(memory, nullptr);
    memory[0] = 1;
    memory[size - 1] = 1;
    auto* after = static_cast<unsigned char*>(allocate_icon_memory(100));
    ASSERT_NE(after, nullptr);
    after[99] = 1;
}

// Asked with a region already open, as it is once any piece was given (the
// case must not pass only because it runs first); the next piece still comes
// right after the one before.
TEST(IconMemory, NothingWhenTheSizeCannotBeHad)
{
    auto* before = static_cast<unsigned char*>(allocate_icon_memory(1));
    ASSERT_NE(before, nullptr);
    for (const std::size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - alignof(std::max_align_t),
                                   SIZE_MAX / 2 + 1, SIZE_MAX / 2}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(allocate_icon_memory(size), nullptr);
    }
    auto* after = static_cast<unsigned char*>(allocate_icon_memory(1));
    ASSERT_NE(after, nullptr);
    EXPECT_GT(after, before);
    EXPECT_LE(after - before, std::ptrdiff_t{256});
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
