// The block test in AVX2: sixteen 16-bit lanes, or eight 32-bit lanes, a step.
#include "pair_scans.h"

#include <cstdint>
#include <immintrin.h>

namespace {

struct avx2_16 {
    using element = std::uint16_t;
    static constexpr unsigned count = 16;
    __m256i lanes;
};

struct avx2_32 {
    using element = std::uint32_t;
    static constexpr unsigned count = 8;
    __m256i lanes;
};

avx2_16 load(const std::uint16_t* p)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}

avx2_32 load(const std::uint32_t* p)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}

avx2_16 broadcast(std::uint16_t value)
{
    return {_mm256_set1_epi16(static_cast<short>(value))};
}

avx2_32 broadcast(std::uint32_t value)
{
    return {_mm256_set1_epi32(static_cast<int>(value))};
}

avx2_16 equal(avx2_16 a, avx2_16 b)
{
    return {_mm256_cmpeq_epi16(a.lanes, b.lanes)};
}

avx2_32 equal(avx2_32 a, avx2_32 b)
{
    return {_mm256_cmpeq_epi32(a.lanes, b.lanes)};
}

template <typename Lanes> Lanes both(Lanes s, Lanes t)
{
    return {_mm256_and_si256(s.lanes, t.lanes)};
}

template <typename Lanes> Lanes either(Lanes s, Lanes t)
{
    return {_mm256_or_si256(s.lanes, t.lanes)};
}

template <typename Lanes> bool any(Lanes s)
{
    return !_mm256_testz_si256(s.lanes, s.lanes);
}

unsigned bits(avx2_16 s)
{
    // Each lane to one byte, in lane order, then one bit.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(s.lanes, s.lanes), 0xD8);
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes)) & 0xFFFFu;
}

unsigned bits(avx2_32 s)
{
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(s.lanes)));
}

} // namespace

#include "scan_blocks.h"

void scan_avx2(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
               std::size_t k, std::size_t end)
{
    scan_blocks<avx2_16>(codes, classes, pass, k, end);
}

void scan_avx2(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
               std::size_t k, std::size_t end)
{
    scan_blocks<avx2_32>(codes, classes, pass, k, end);
}
