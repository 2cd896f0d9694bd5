// The block test in Advanced SIMD, which every aarch64 processor has: eight
// 16-bit lanes, or four 32-bit lanes, a step.
#include "pair_scans.h"

#include <arm_neon.h>
#include <cstdint>

namespace {

struct neon_16 {
    using element = std::uint16_t;
    static constexpr unsigned count = 8;
    uint16x8_t lanes;
};

struct neon_32 {
    using element = std::uint32_t;
    static constexpr unsigned count = 4;
    uint32x4_t lanes;
};

neon_16 load(const std::uint16_t* p)
{
    return {vld1q_u16(p)};
}

neon_32 load(const std::uint32_t* p)
{
    return {vld1q_u32(p)};
}

neon_16 broadcast(std::uint16_t value)
{
    return {vdupq_n_u16(value)};
}

neon_32 broadcast(std::uint32_t value)
{
    return {vdupq_n_u32(value)};
}

neon_16 equal(neon_16 a, neon_16 b)
{
    return {vceqq_u16(a.lanes, b.lanes)};
}

neon_32 equal(neon_32 a, neon_32 b)
{
    return {vceqq_u32(a.lanes, b.lanes)};
}

neon_16 both(neon_16 s, neon_16 t)
{
    return {vandq_u16(s.lanes, t.lanes)};
}

neon_32 both(neon_32 s, neon_32 t)
{
    return {vandq_u32(s.lanes, t.lanes)};
}

neon_16 either(neon_16 s, neon_16 t)
{
    return {vorrq_u16(s.lanes, t.lanes)};
}

neon_32 either(neon_32 s, neon_32 t)
{
    return {vorrq_u32(s.lanes, t.lanes)};
}

bool any(neon_16 s)
{
    return vmaxvq_u16(s.lanes) != 0;
}

bool any(neon_32 s)
{
    return vmaxvq_u32(s.lanes) != 0;
}

// Lane i keeps only bit i; the sum of the lanes is then the mask.
unsigned bits(neon_16 s)
{
    static const std::uint16_t lane_bit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    return vaddvq_u16(vandq_u16(s.lanes, vld1q_u16(lane_bit)));
}

unsigned bits(neon_32 s)
{
    static const std::uint32_t lane_bit[4] = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(s.lanes, vld1q_u32(lane_bit)));
}

} // namespace

#include "scan_blocks.h"

void scan_neon(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
               std::size_t k, std::size_t end)
{
    scan_blocks<neon_16>(codes, classes, pass, k, end);
}

void scan_neon(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
               std::size_t k, std::size_t end)
{
    scan_blocks<neon_32>(codes, classes, pass, k, end);
}
