// The block test in SSE2, which every x86-64 processor has: eight 16-bit
// lanes a step.
#include "pair_scans.h"

#include <cstdint>
#include <emmintrin.h>

namespace {

struct sse2_lanes {
    static constexpr unsigned count = 8;
    __m128i lanes;
};

sse2_lanes load(const std::uint16_t* p)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}

sse2_lanes broadcast(std::uint16_t value)
{
    return {_mm_set1_epi16(static_cast<short>(value))};
}

sse2_lanes equal(sse2_lanes a, sse2_lanes b)
{
    return {_mm_cmpeq_epi16(a.lanes, b.lanes)};
}

sse2_lanes both(sse2_lanes s, sse2_lanes t)
{
    return {_mm_and_si128(s.lanes, t.lanes)};
}

sse2_lanes either(sse2_lanes s, sse2_lanes t)
{
    return {_mm_or_si128(s.lanes, t.lanes)};
}

bool any(sse2_lanes s)
{
    return _mm_movemask_epi8(s.lanes) != 0;
}

unsigned bits(sse2_lanes s)
{
    // Each lane to one byte, then one bit.
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(s.lanes, _mm_setzero_si128())));
}

} // namespace

#include "scan_blocks.h"

void scan_sse2(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass, std::size_t k,
               std::size_t end)
{
    scan_blocks<sse2_lanes>(high, low, pass, k, end);
}
