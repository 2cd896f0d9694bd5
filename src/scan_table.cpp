// The table of scans and the processor detection: which ways this build
// holds (the ICOMATCH_SCAN_* definitions that CMakeLists.txt gives this
// library with each scan file) and which this processor runs.
#include "pair_scans.h"

#include <iterator>

namespace {

constexpr bool built_sse2 =
#if defined(ICOMATCH_SCAN_SSE2)
    true;
#else
    false;
#endif
constexpr bool built_avx2 =
#if defined(ICOMATCH_SCAN_AVX2)
    true;
#else
    false;
#endif
constexpr bool built_neon =
#if defined(ICOMATCH_SCAN_NEON)
    true;
#else
    false;
#endif

// Fastest first. No entry points here: the driver's switch (find_matches.cpp,
// scan_blocks_using) is the one dispatch, since the project keeps no tables
// of function pointers.
constexpr scan_row scan_table[] = {
    {pair_scan::avx2, "avx2", built_avx2, scan_arch::x86_64, scan_feature::avx2},
    {pair_scan::sse2, "sse2", built_sse2, scan_arch::x86_64, scan_feature::none},
    {pair_scan::neon, "neon", built_neon, scan_arch::aarch64, scan_feature::none},
    {pair_scan::portable, "portable", true, scan_arch::any, scan_feature::none},
    {pair_scan::table_loop, "table_loop", true, scan_arch::any, scan_feature::none},
};

bool on_arch(scan_arch arch)
{
    switch (arch) {
    case scan_arch::x86_64:
#if defined(__x86_64__)
        return true;
#else
        return false;
#endif
    case scan_arch::aarch64:
#if defined(__aarch64__)
        return true;
#else
        return false;
#endif
    case scan_arch::any:
        break;
    }
    return true;
}

// Asked of the processor only on its architecture: the compiler's builtin
// takes the feature names of the architecture it compiles for.
bool has_feature(scan_feature feature)
{
    switch (feature) {
    case scan_feature::avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case scan_feature::none:
        break;
    }
    return true;
}

} // namespace

std::span<const scan_row> scan_rows()
{
    return scan_table;
}

const scan_row& scan_row_of(pair_scan scan)
{
    for (const scan_row& row : scan_table)
        if (row.scan == scan)
            return row;
    return scan_table[std::size(scan_table) - 1];
}

bool pair_scan_built(pair_scan scan)
{
    return scan == pair_scan::best || scan_row_of(scan).built;
}

bool pair_scan_offered(pair_scan scan)
{
    if (scan == pair_scan::best)
        return true;
    const scan_row& row = scan_row_of(scan);
    return on_arch(row.arch) && has_feature(row.feature);
}

bool pair_scan_available(pair_scan scan)
{
    return pair_scan_built(scan) && pair_scan_offered(scan);
}

pair_scan best_available_scan()
{
    for (const scan_row& row : scan_table)
        if (pair_scan_available(row.scan))
            return row.scan;
    return pair_scan::table_loop;
}
