// The block test in AVX-512 BW: thirty-two 16-bit lanes, or sixteen 32-bit
// lanes, a step, compared into mask registers.
#include "pair_search.h"

#include <cstdint>
#include <immintrin.h>

namespace {

// Thirty-two 16-bit lanes in one 512-bit register; element tells which load and broadcast
// overloads a lane type pairs with.
struct avx512_16 {
    using element = std::uint16_t;
    static constexpr unsigned count = 32;
    __m512i lanes;
};

struct avx512_32 {
    using element = std::uint32_t;
    static constexpr unsigned count = 16;
    __m512i lanes;
};

// A set of lanes: bit i for lane i.
struct lane_mask {
    // Thirty-two bits hold the widest lane count; a comparison of 32-bit lanes sets only the low
    // sixteen.
    std::uint32_t bits;
};

avx512_16 load(const std::uint16_t* p)
{
    // The unaligned load takes any address, as the block test's load must, since a block may start
    // at any record.
    return {_mm512_loadu_si512(p)};
}

avx512_32 load(const std::uint32_t* p)
{
    return {_mm512_loadu_si512(p)};
}

avx512_16 broadcast(std::uint16_t value)
{
    return {_mm512_set1_epi16(static_cast<short>(value))};
}

avx512_32 broadcast(std::uint32_t value)
{
    return {_mm512_set1_epi32(static_cast<int>(value))};
}

lane_mask equal(avx512_16 a, avx512_16 b)
{
    return {_mm512_cmpeq_epi16_mask(a.lanes, b.lanes)};
}

lane_mask equal(avx512_32 a, avx512_32 b)
{
    // The 16-bit mask widens into bits, so the upper sixteen stay zero and any and bits need no
    // masking.
    return {_mm512_cmpeq_epi32_mask(a.lanes, b.lanes)};
}

lane_mask both(lane_mask s, lane_mask t)
{
    return {s.bits & t.bits};
}

lane_mask either(lane_mask s, lane_mask t)
{
    return {s.bits | t.bits};
}

bool any(lane_mask s)
{
    return s.bits != 0;
}

std::uint32_t bits(lane_mask s)
{
    return s.bits;
}

} // namespace

#include "scan_blocks.h"

void scan_avx512(const std::uint16_t* codes, const std::uint16_t* probes, row_pass& pass,
                 std::size_t k, std::size_t end)
{
    scan_blocks<avx512_16>(codes, probes, pass, k, end);
}

// The same scan over 32-bit codes, sixteen lanes a step.
void scan_avx512(const std::uint32_t* codes, const std::uint32_t* probes, row_pass& pass,
                 std::size_t k, std::size_t end)
{
    scan_blocks<avx512_32>(codes, probes, pass, k, end);
}
