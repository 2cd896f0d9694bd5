// The block test in AVX2: sixteen 16-bit lanes a step.
#include "pair_scans.h"

#include <cstdint>
#include <immintrin.h>

namespace {

struct avx2_lanes {
    static constexpr unsigned count = 16;
    __m256i lanes;
};

avx2_lanes load(const std::uint16_t* p)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}

avx2_lanes broadcast(std::uint16_t value)
{
    return {_mm256_set1_epi16(static_cast<short>(value))};
}

avx2_lanes equal(avx2_lanes a, avx2_lanes b)
{
    return {_mm256_cmpeq_epi16(a.lanes, b.lanes)};
}

avx2_lanes both(avx2_lanes s, avx2_lanes t)
{
    return {_mm256_and_si256(s.lanes, t.lanes)};
}

avx2_lanes either(avx2_lanes s, avx2_lanes t)
{
    return {_mm256_or_si256(s.lanes, t.lanes)};
}

bool any(avx2_lanes s)
{
    return !_mm256_testz_si256(s.lanes, s.lanes);
}

unsigned bits(avx2_lanes s)
{
    // Each lane to one byte, then one bit. The packing works within each
    // 128-bit half, so the 64-bit quarters hold lanes 0-7, 0-7, 8-15, 8-15:
    // 0xD8 takes the quarters in the order 0, 2, 1, 3, so that the low 16
    // bytes, and bits, are the 16 lanes in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(s.lanes, s.lanes), 0xD8);
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes)) & 0xFFFFu;
}

} // namespace

#include "scan_blocks.h"

void scan_avx2(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass, std::size_t k,
               std::size_t end)
{
    scan_blocks<avx2_lanes>(high, low, pass, k, end);
}
