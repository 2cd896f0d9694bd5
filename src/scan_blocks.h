// The block test, written once for every scan. A scan file defines its lane
// type first (Lanes::count 16-bit lanes) and these free functions on it,
// then includes this header and calls scan_blocks:
//   load(const std::uint16_t*)  Lanes::count lanes from memory, any alignment
//   broadcast(std::uint16_t)    every lane the same
//   equal(a, b)                 lanes that are equal (a lane set, of any type)
//   both(s, t), either(s, t), any(s), bits(s)
// where bits(s) has bit i set exactly when lane i is in s.
#pragma once

#include "pair_scans.h"

#include <cstddef>
#include <cstdint>

namespace {

// The records of one block whose ids are a row's, as bits.
template <typename Lanes>
std::uint32_t block_bits(const std::uint16_t* high, const std::uint16_t* low, Lanes row_high,
                         Lanes row_low)
{
    std::uint32_t hits = 0;
    for (unsigned at = 0; at < block_size; at += Lanes::count)
        hits |= static_cast<std::uint32_t>(
                    bits(both(equal(load(high + at), row_high), equal(load(low + at), row_low))))
                << at;
    return hits;
}

// The rare block with a hit for some row: each row's lanes are worked out
// again here, so that the scan keeps nothing but their union.
template <typename Lanes>
[[gnu::noinline]] void take_block_hits(const std::uint16_t* high, const std::uint16_t* low,
                                       row_pass& pass, std::size_t k)
{
    for (unsigned row = 0; row < pass.rows; ++row)
        if (pass.live[row])
            if (const std::uint32_t hits = block_bits(high + k, low + k, broadcast(pass.high[row]),
                                                      broadcast(pass.low[row])))
                take_hits(pass, row, k, hits);
}

// A lane's low half is compared beside its high half, whatever the high
// half holds: only a lane whose high half is equal too can count as a hit.
template <typename Lanes>
void scan_blocks(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass, std::size_t k,
                 std::size_t end)
{
    Lanes row_high[rows_per_pass];
    Lanes row_low[rows_per_pass];
    for (unsigned row = 0; row < rows_per_pass; ++row) {
        row_high[row] = broadcast(pass.high[row]);
        row_low[row] = broadcast(pass.low[row]);
    }

    if (pass.one_high) {
        // All rows' ids in one run of 65,536, as almost always: one
        // comparison of the high halves serves every row.
        for (; k < end; k += block_size) {
            auto found_at = [&](unsigned at) {
                const Lanes block_low = load(low + k + at);
                auto low_found = equal(block_low, row_low[0]);
                // 8: rows_per_pass, unrolled as below.
#pragma GCC unroll 8
                for (unsigned row = 1; row < rows_per_pass; ++row)
                    low_found = either(low_found, equal(block_low, row_low[row]));
                return both(equal(load(high + k + at), row_high[0]), low_found);
            };
            auto found = found_at(0);
            for (unsigned at = Lanes::count; at < block_size; at += Lanes::count)
                found = either(found, found_at(at));
            // Most blocks hold no hit for any row: one test for all of them.
            if (any(found))
                take_block_hits<Lanes>(high, low, pass, k);
        }
        return;
    }

    for (; k < end; k += block_size) {
        auto found_at = [&](unsigned at) {
            const Lanes block_high = load(high + k + at);
            const Lanes block_low = load(low + k + at);
            auto found_here = both(equal(block_high, row_high[0]), equal(block_low, row_low[0]));
            // Every row, even the copies past the last, so that the loop
            // unrolls (8: rows_per_pass, which a pragma cannot name) and the
            // rows' lanes stay in registers.
#pragma GCC unroll 8
            for (unsigned row = 1; row < rows_per_pass; ++row)
                found_here = either(found_here, both(equal(block_high, row_high[row]),
                                                     equal(block_low, row_low[row])));
            return found_here;
        };
        auto found = found_at(0);
        for (unsigned at = Lanes::count; at < block_size; at += Lanes::count)
            found = either(found, found_at(at));
        if (any(found))
            take_block_hits<Lanes>(high, low, pass, k);
    }
}

} // namespace
