// The block test, written once for every scan. A scan file defines its lane
// types first (Lanes::count lanes of Lanes::element, 16 or 32 bits) and these
// free functions on them, then includes this header and instantiates
// scan_blocks for each lane width:
//   load(const element*)  Lanes::count lanes from memory, any alignment
//   broadcast(element)    every lane the same
//   equal(a, b)           lanes that are equal (a lane set, of any type)
//   both(s, t), either(s, t), any(s), bits(s)
// where bits(s) has bit i set exactly when lane i is in s.
#pragma once

#include "pair_scans.h"

#include <cstddef>
#include <cstdint>

namespace {

template <typename Lanes> using lane_t = typename Lanes::element;

// The records of one block that agree with a row in code and class, as bits.
template <typename Lanes>
std::uint32_t block_bits(const lane_t<Lanes>* codes, const lane_t<Lanes>* classes, Lanes row_code,
                         Lanes row_class)
{
    std::uint32_t hits = 0;
    for (unsigned at = 0; at < block_size; at += Lanes::count)
        hits |= static_cast<std::uint32_t>(bits(
                    both(equal(load(codes + at), row_code), equal(load(classes + at), row_class))))
                << at;
    return hits;
}

// The rare block with a hit for some row: each row's lanes are worked out
// again here, so that the scan keeps nothing but their union.
template <typename Lanes>
[[gnu::noinline]] void take_block_hits(const lane_t<Lanes>* codes, const lane_t<Lanes>* classes,
                                       row_pass& pass, std::size_t k)
{
    using T = lane_t<Lanes>;
    for (unsigned row = 0; row < pass.rows; ++row)
        if (pass.live[row])
            if (const std::uint32_t hits =
                    block_bits(codes + k, classes + k, broadcast(static_cast<T>(pass.codes[row])),
                               broadcast(static_cast<T>(pass.classes[row]))))
                take_hits(pass, row, k, hits);
}

// A lane's class comparison is made beside its code comparison, whatever its
// length: only a lane whose code is equal too can count as a hit.
template <typename Lanes>
void scan_blocks(const lane_t<Lanes>* codes, const lane_t<Lanes>* classes, row_pass& pass,
                 std::size_t k, std::size_t end)
{
    using T = lane_t<Lanes>;
    Lanes row_code[rows_per_pass];
    Lanes row_class[rows_per_pass];
    for (unsigned row = 0; row < rows_per_pass; ++row) {
        row_code[row] = broadcast(static_cast<T>(pass.codes[row]));
        row_class[row] = broadcast(static_cast<T>(pass.classes[row]));
    }

    if (pass.one_code) {
        // All rows of one length, as in most directories: one code
        // comparison serves every row.
        for (; k < end; k += block_size) {
            auto found_at = [&](unsigned at) {
                const Lanes block_classes = load(classes + k + at);
                auto class_found = equal(block_classes, row_class[0]);
#pragma GCC unroll 8
                for (unsigned row = 1; row < rows_per_pass; ++row)
                    class_found = either(class_found, equal(block_classes, row_class[row]));
                return both(equal(load(codes + k + at), row_code[0]), class_found);
            };
            auto found = found_at(0);
            for (unsigned at = Lanes::count; at < block_size; at += Lanes::count)
                found = either(found, found_at(at));
            // Most blocks hold no hit for any row: one test for all of them.
            if (any(found))
                take_block_hits<Lanes>(codes, classes, pass, k);
        }
        return;
    }

    for (; k < end; k += block_size) {
        auto found_at = [&](unsigned at) {
            const Lanes block_codes = load(codes + k + at);
            const Lanes block_classes = load(classes + k + at);
            auto found_here =
                both(equal(block_codes, row_code[0]), equal(block_classes, row_class[0]));
            // Every row, even the copies past the last, so that the loop
            // unrolls and the rows' lanes stay in registers.
#pragma GCC unroll 8
            for (unsigned row = 1; row < rows_per_pass; ++row)
                found_here = either(found_here, both(equal(block_codes, row_code[row]),
                                                     equal(block_classes, row_class[row])));
            return found_here;
        };
        auto found = found_at(0);
        for (unsigned at = Lanes::count; at < block_size; at += Lanes::count)
            found = either(found, found_at(at));
        if (any(found))
            take_block_hits<Lanes>(codes, classes, pass, k);
    }
}

} // namespace
