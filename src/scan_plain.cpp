// The block test in plain C++, for every processor: lanes are array elements,
// read and written by index, so that byte order never matters.
#include "pair_search.h"

#include <cstdint>

namespace {

template <typename T, unsigned N> struct plain_lanes {
    using element = T;
    static constexpr unsigned count = N;
    T lane[N];
};

// Eight lanes a step whatever their width: simple loops a compiler can turn
// into whatever vector instructions its target guarantees.
using plain_16 = plain_lanes<std::uint16_t, 8>;
using plain_32 = plain_lanes<std::uint32_t, 8>;

template <typename Lanes> Lanes load_lanes(const typename Lanes::element* p)
{
    Lanes s;
    for (unsigned i = 0; i < Lanes::count; ++i)
        s.lane[i] = p[i];
    return s;
}

plain_16 load(const std::uint16_t* p)
{
    return load_lanes<plain_16>(p);
}

plain_32 load(const std::uint32_t* p)
{
    return load_lanes<plain_32>(p);
}

template <typename Lanes> Lanes broadcast_lanes(typename Lanes::element value)
{
    Lanes s;
    for (unsigned i = 0; i < Lanes::count; ++i)
        s.lane[i] = value;
    return s;
}

plain_16 broadcast(std::uint16_t value)
{
    return broadcast_lanes<plain_16>(value);
}

plain_32 broadcast(std::uint32_t value)
{
    return broadcast_lanes<plain_32>(value);
}

// A lane set: all ones in the lanes in it, zero elsewhere.
template <typename T, unsigned N> plain_lanes<T, N> equal(plain_lanes<T, N> a, plain_lanes<T, N> b)
{
    plain_lanes<T, N> s;
    for (unsigned i = 0; i < N; ++i)
        s.lane[i] = a.lane[i] == b.lane[i] ? T(~T{0}) : T{0};
    return s;
}

template <typename T, unsigned N> plain_lanes<T, N> both(plain_lanes<T, N> s, plain_lanes<T, N> t)
{
    for (unsigned i = 0; i < N; ++i)
        s.lane[i] &= t.lane[i];
    return s;
}

template <typename T, unsigned N> plain_lanes<T, N> either(plain_lanes<T, N> s, plain_lanes<T, N> t)
{
    for (unsigned i = 0; i < N; ++i)
        s.lane[i] |= t.lane[i];
    return s;
}

template <typename T, unsigned N> bool any(plain_lanes<T, N> s)
{
    T all = 0;
    for (unsigned i = 0; i < N; ++i)
        all |= s.lane[i];
    return all != 0;
}

template <typename T, unsigned N> unsigned bits(plain_lanes<T, N> s)
{
    unsigned mask = 0;
    for (unsigned i = 0; i < N; ++i)
        mask |= unsigned{s.lane[i] != 0} << i;
    return mask;
}

} // namespace

#include "scan_blocks.h"

void scan_plain(const std::uint16_t* codes, const std::uint16_t* probes, row_pass& pass,
                std::size_t k, std::size_t end)
{
    scan_blocks<plain_16>(codes, probes, pass, k, end);
}

void scan_plain(const std::uint32_t* codes, const std::uint32_t* probes, row_pass& pass,
                std::size_t k, std::size_t end)
{
    scan_blocks<plain_32>(codes, probes, pass, k, end);
}
