// The block test in SSE2, which every x86-64 processor has: eight 16-bit
// lanes, or four 32-bit lanes, a step.
#include "pair_scans.h"

#include <cstdint>
#include <emmintrin.h>

namespace {

struct sse2_16 {
    using element = std::uint16_t;
    static constexpr unsigned count = 8;
    __m128i lanes;
};

struct sse2_32 {
    using element = std::uint32_t;
    static constexpr unsigned count = 4;
    __m128i lanes;
};

sse2_16 load(const std::uint16_t* p)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}

sse2_32 load(const std::uint32_t* p)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}

sse2_16 broadcast(std::uint16_t value)
{
    return {_mm_set1_epi16(static_cast<short>(value))};
}

sse2_32 broadcast(std::uint32_t value)
{
    return {_mm_set1_epi32(static_cast<int>(value))};
}

sse2_16 equal(sse2_16 a, sse2_16 b)
{
    return {_mm_cmpeq_epi16(a.lanes, b.lanes)};
}

sse2_32 equal(sse2_32 a, sse2_32 b)
{
    return {_mm_cmpeq_epi32(a.lanes, b.lanes)};
}

template <typename Lanes> Lanes both(Lanes s, Lanes t)
{
    return {_mm_and_si128(s.lanes, t.lanes)};
}

template <typename Lanes> Lanes either(Lanes s, Lanes t)
{
    return {_mm_or_si128(s.lanes, t.lanes)};
}

template <typename Lanes> bool any(Lanes s)
{
    return _mm_movemask_epi8(s.lanes) != 0;
}

unsigned bits(sse2_16 s)
{
    // Each lane to one byte, then one bit.
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(s.lanes, _mm_setzero_si128())));
}

unsigned bits(sse2_32 s)
{
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(s.lanes)));
}

} // namespace

#include "scan_blocks.h"

void scan_sse2(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
               std::size_t k, std::size_t end)
{
    scan_blocks<sse2_16>(codes, classes, pass, k, end);
}

void scan_sse2(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
               std::size_t k, std::size_t end)
{
    scan_blocks<sse2_32>(codes, classes, pass, k, end);
}
