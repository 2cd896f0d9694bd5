// The pair search's driver: the plain loop, the passes of rows over the search
// arrays, the order of printing, the verdict, and which scan runs.
#include "icomatch.h"
#include "output.h"
#include "pair_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

void print_match(const icon_record* first, const icon_record* second)
{
    output_match(first->name, second->name);
}

void plain_search(icon_record* const* icon_table, std::size_t record_count)
{
    for (std::size_t j = 0; j < record_count; ++j) {
        const icon_record* first = icon_table[j];
        const std::size_t length = first->length;
        for (std::size_t k = j + 1; k < record_count; ++k) {
            const icon_record* second = icon_table[k];
            // Length first, so that most pairs cost one comparison; empty
            // files have nothing in common to report.
            if (second->length == length && length > 0 &&
                std::memcmp(first->data, second->data, length) == 0)
                print_match(first, second);
        }
    }
}

// For a pair whose codes and probes agree: the whole verdict.
void report_if_same(icon_record* const* icon_table, std::size_t j, std::size_t k)
{
    const icon_record* first = icon_table[j];
    const icon_record* second = icon_table[k];
    if (first->length == second->length && first->length > 0 &&
        std::memcmp(first->data, second->data, first->length) == 0)
        print_match(first, second);
}

void report_later(row_pass& pass, unsigned row)
{
    for (const block_hits_at& block : pass.later[row])
        for (std::uint32_t hits = block.hits; hits != 0; hits &= hits - 1)
            report_if_same(pass.icon_table, pass.first_row + row,
                           block.k + static_cast<unsigned>(__builtin_ctz(hits)));
    pass.later[row].clear();
}

template <typename Lane>
void scan_blocks_using(pair_scan scan, const lane_arrays<Lane>& lanes, row_pass& pass,
                       std::size_t k, std::size_t end)
{
    const Lane* codes = lanes.codes.data();
    const Lane* probes = lanes.probes.data();
    switch (scan) {
#if defined(ICOMATCH_SCAN_AVX2)
    case pair_scan::probed_avx2:
        scan_avx2(codes, probes, pass, k, end);
        return;
#endif
#if defined(ICOMATCH_SCAN_SSE2)
    case pair_scan::probed_sse2:
        scan_sse2(codes, probes, pass, k, end);
        return;
#endif
#if defined(ICOMATCH_SCAN_NEON)
    case pair_scan::probed_neon:
        scan_neon(codes, probes, pass, k, end);
        return;
#endif
    default:
        scan_plain(codes, probes, pass, k, end);
    }
}

// Pairs (j, k) for the rows of one pass, in the order they are printed: a
// row's pairs with the pass's own later rows, then its pairs beyond the pass.
template <typename Lane>
void scan_pass(const lane_arrays<Lane>& lanes, row_pass& pass, std::size_t record_count,
               pair_scan scan)
{
    const Lane* codes = lanes.codes.data();
    const Lane* probes = lanes.probes.data();
    auto scan_inside = [&](unsigned row) {
        const std::size_t j = pass.first_row + row;
        if (pass.live[row])
            for (std::size_t k = j + 1; k < pass.beyond; ++k)
                if (codes[k] == codes[j] && probes[k] == probes[j])
                    report_if_same(pass.icon_table, j, k);
    };

    scan_inside(0);
    const std::size_t blocks_end =
        pass.beyond + (record_count - pass.beyond + block_size - 1) / block_size * block_size;
    scan_blocks_using(scan, lanes, pass, pass.beyond, blocks_end);

    for (unsigned row = 1; row < pass.rows; ++row) {
        scan_inside(row);
        report_later(pass, row);
    }
}

template <typename Lane>
void probed_search(icon_record* const* icon_table, std::size_t record_count,
                   const search_arrays& arrays, const lane_arrays<Lane>& lanes, pair_scan scan)
{
    row_pass pass{};
    pass.icon_table = icon_table;
    try {
        for (unsigned row = 1; row < rows_per_pass; ++row)
            pass.later[row].reserve(record_count / block_size + 1);
    } catch (const std::bad_alloc&) {
        plain_search(icon_table, record_count);
        return;
    }
    for (std::size_t j = 0; j + 1 < record_count; j += pass.rows) {
        pass.first_row = j;
        pass.rows =
            static_cast<unsigned>(std::min<std::size_t>(rows_per_pass, record_count - 1 - j));
        pass.beyond = j + pass.rows;
        unsigned first_live = rows_per_pass;
        for (unsigned row = 0; row < rows_per_pass; ++row) {
            pass.live[row] = row < pass.rows && arrays.groups[lanes.codes[j + row]].length > 0;
            if (pass.live[row] && first_live == rows_per_pass)
                first_live = row;
        }
        if (first_live == rows_per_pass)
            continue;
        for (unsigned row = 0; row < rows_per_pass; ++row) {
            const std::size_t source = pass.live[row] ? j + row : j + first_live;
            pass.codes[row] = lanes.codes[source];
            pass.probes[row] = lanes.probes[source];
        }
        pass.one_code = std::all_of(pass.codes, pass.codes + rows_per_pass,
                                    [&pass](std::uint32_t code) { return code == pass.codes[0]; });
        scan_pass(lanes, pass, record_count, scan);
    }
}

} // namespace

void take_hits(row_pass& pass, unsigned row, std::size_t k, std::uint32_t hits)
{
    if (row > 0) {
        // Room for a block of every k was reserved: this cannot throw.
        pass.later[row].push_back({k, hits});
        return;
    }
    for (; hits != 0; hits &= hits - 1)
        report_if_same(pass.icon_table, pass.first_row,
                       k + static_cast<unsigned>(__builtin_ctz(hits)));
}

bool pair_scan_built(pair_scan scan)
{
    switch (scan) {
    case pair_scan::probed_sse2:
#if defined(ICOMATCH_SCAN_SSE2)
        return true;
#else
        return false;
#endif
    case pair_scan::probed_avx2:
#if defined(ICOMATCH_SCAN_AVX2)
        return true;
#else
        return false;
#endif
    case pair_scan::probed_neon:
#if defined(ICOMATCH_SCAN_NEON)
        return true;
#else
        return false;
#endif
    default:
        return true;
    }
}

bool pair_scan_offered(pair_scan scan)
{
    switch (scan) {
#if defined(__x86_64__)
    case pair_scan::probed_sse2:
        return true;
    case pair_scan::probed_avx2:
        return __builtin_cpu_supports("avx2");
    case pair_scan::probed_neon:
        return false;
#elif defined(__aarch64__)
    case pair_scan::probed_sse2:
    case pair_scan::probed_avx2:
        return false;
    case pair_scan::probed_neon:
        return true;
#else
    case pair_scan::probed_sse2:
    case pair_scan::probed_avx2:
    case pair_scan::probed_neon:
        return false;
#endif
    default:
        return true;
    }
}

bool pair_scan_available(pair_scan scan)
{
    return pair_scan_built(scan) && pair_scan_offered(scan);
}

void find_matches_with(icon_record* const* icon_table, std::size_t record_count, pair_scan scan,
                       code_width width)
{
    if (scan == pair_scan::best) {
        scan = pair_scan::probed;
        for (const pair_scan fastest_first :
             {pair_scan::probed_avx2, pair_scan::probed_sse2, pair_scan::probed_neon})
            if (pair_scan_available(fastest_first)) {
                scan = fastest_first;
                break;
            }
    }
    search_arrays arrays;
    if (scan == pair_scan::plain || record_count < 2 || record_count >= no_record ||
        !build_search_arrays(icon_table, static_cast<std::uint32_t>(record_count), width, arrays))
        plain_search(icon_table, record_count);
    else if (arrays.wide)
        probed_search(icon_table, record_count, arrays, arrays.lanes32, scan);
    else
        probed_search(icon_table, record_count, arrays, arrays.lanes16, scan);
    flush_output();
}

void find_matches_using(icon_record* const* icon_table, std::size_t record_count, pair_scan scan)
{
    find_matches_with(icon_table, record_count, scan, code_width::fit);
}

void find_matches(icon_record* const* icon_table, std::size_t record_count)
{
    find_matches_with(icon_table, record_count, pair_scan::best, code_width::fit);
}
