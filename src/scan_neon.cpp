// The block test in Advanced SIMD, which every aarch64 processor has: eight
// 16-bit lanes a step.
#include "pair_scans.h"

#include <arm_neon.h>
#include <cstdint>

namespace {

struct neon_lanes {
    static constexpr unsigned count = 8;
    uint16x8_t lanes;
};

neon_lanes load(const std::uint16_t* p)
{
    return {vld1q_u16(p)};
}

neon_lanes broadcast(std::uint16_t value)
{
    return {vdupq_n_u16(value)};
}

neon_lanes equal(neon_lanes a, neon_lanes b)
{
    return {vceqq_u16(a.lanes, b.lanes)};
}

neon_lanes both(neon_lanes s, neon_lanes t)
{
    return {vandq_u16(s.lanes, t.lanes)};
}

neon_lanes either(neon_lanes s, neon_lanes t)
{
    return {vorrq_u16(s.lanes, t.lanes)};
}

bool any(neon_lanes s)
{
    return vmaxvq_u16(s.lanes) != 0;
}

// Lane i keeps only bit i; the sum of the lanes is then the mask.
unsigned bits(neon_lanes s)
{
    static const std::uint16_t lane_bit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    return vaddvq_u16(vandq_u16(s.lanes, vld1q_u16(lane_bit)));
}

} // namespace

#include "scan_blocks.h"

void scan_neon(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass, std::size_t k,
               std::size_t end)
{
    scan_blocks<neon_lanes>(high, low, pass, k, end);
}
