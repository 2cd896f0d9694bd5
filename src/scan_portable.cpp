// The block test in plain C++, for every processor: lanes are array elements,
// read and written by index, so that byte order never matters.
#include "pair_scans.h"

#include <cstdint>

namespace {

template <typename T, unsigned N> struct portable_lanes {
    using element = T;
    static constexpr unsigned count = N;
    T lane[N];
};

// Eight lanes a step whatever their width: simple loops a compiler can turn
// into whatever vector instructions its target guarantees.
using portable_16 = portable_lanes<std::uint16_t, 8>;
using portable_32 = portable_lanes<std::uint32_t, 8>;

template <typename Lanes> Lanes load_lanes(const typename Lanes::element* p)
{
    Lanes s;
    for (unsigned i = 0; i < Lanes::count; ++i)
        s.lane[i] = p[i];
    return s;
}

portable_16 load(const std::uint16_t* p)
{
    return load_lanes<portable_16>(p);
}

portable_32 load(const std::uint32_t* p)
{
    return load_lanes<portable_32>(p);
}

template <typename Lanes> Lanes broadcast_lanes(typename Lanes::element value)
{
    Lanes s;
    for (unsigned i = 0; i < Lanes::count; ++i)
        s.lane[i] = value;
    return s;
}

portable_16 broadcast(std::uint16_t value)
{
    return broadcast_lanes<portable_16>(value);
}

portable_32 broadcast(std::uint32_t value)
{
    return broadcast_lanes<portable_32>(value);
}

// A lane set: all ones in the lanes in it, zero elsewhere.
template <typename T, unsigned N>
portable_lanes<T, N> equal(portable_lanes<T, N> a, portable_lanes<T, N> b)
{
    portable_lanes<T, N> s;
    for (unsigned i = 0; i < N; ++i)
        s.lane[i] = a.lane[i] == b.lane[i] ? T(~T{0}) : T{0};
    return s;
}

template <typename T, unsigned N>
portable_lanes<T, N> both(portable_lanes<T, N> s, portable_lanes<T, N> t)
{
    for (unsigned i = 0; i < N; ++i)
        s.lane[i] &= t.lane[i];
    return s;
}

template <typename T, unsigned N>
portable_lanes<T, N> either(portable_lanes<T, N> s, portable_lanes<T, N> t)
{
    for (unsigned i = 0; i < N; ++i)
        s.lane[i] |= t.lane[i];
    return s;
}

template <typename T, unsigned N> bool any(portable_lanes<T, N> s)
{
    T all = 0;
    for (unsigned i = 0; i < N; ++i)
        all |= s.lane[i];
    return all != 0;
}

template <typename T, unsigned N> unsigned bits(portable_lanes<T, N> s)
{
    unsigned mask = 0;
    for (unsigned i = 0; i < N; ++i)
        mask |= unsigned{s.lane[i] != 0} << i;
    return mask;
}

} // namespace

#include "scan_blocks.h"

void scan_portable(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
                   std::size_t k, std::size_t end)
{
    scan_blocks<portable_16>(codes, classes, pass, k, end);
}

void scan_portable(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
                   std::size_t k, std::size_t end)
{
    scan_blocks<portable_32>(codes, classes, pass, k, end);
}
