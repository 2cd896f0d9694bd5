// The block test in plain C++, for every processor: lanes are array elements,
// read and written by index, so that byte order never matters.
#include "pair_scans.h"

#include <cstdint>

namespace {

// Eight lanes a step: simple loops a compiler can turn into whatever vector
// instructions its target guarantees.
struct portable_lanes {
    static constexpr unsigned count = 8;
    std::uint16_t lane[count];
};

portable_lanes load(const std::uint16_t* p)
{
    portable_lanes s;
    for (unsigned i = 0; i < portable_lanes::count; ++i)
        s.lane[i] = p[i];
    return s;
}

portable_lanes broadcast(std::uint16_t value)
{
    portable_lanes s;
    for (std::uint16_t& lane : s.lane)
        lane = value;
    return s;
}

// A lane set: all ones in the lanes in it, zero elsewhere.
portable_lanes equal(portable_lanes a, portable_lanes b)
{
    portable_lanes s;
    for (unsigned i = 0; i < portable_lanes::count; ++i)
        s.lane[i] = a.lane[i] == b.lane[i] ? std::uint16_t(~0u) : std::uint16_t{0};
    return s;
}

portable_lanes both(portable_lanes s, portable_lanes t)
{
    for (unsigned i = 0; i < portable_lanes::count; ++i)
        s.lane[i] &= t.lane[i];
    return s;
}

portable_lanes either(portable_lanes s, portable_lanes t)
{
    for (unsigned i = 0; i < portable_lanes::count; ++i)
        s.lane[i] |= t.lane[i];
    return s;
}

bool any(portable_lanes s)
{
    std::uint16_t all = 0;
    for (const std::uint16_t lane : s.lane)
        all |= lane;
    return all != 0;
}

unsigned bits(portable_lanes s)
{
    unsigned mask = 0;
    for (unsigned i = 0; i < portable_lanes::count; ++i)
        mask |= unsigned{s.lane[i] != 0} << i;
    return mask;
}

} // namespace

#include "scan_blocks.h"

void scan_portable(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass,
                   std::size_t k, std::size_t end)
{
    scan_blocks<portable_lanes>(high, low, pass, k, end);
}
