// The table of scans and the processor detection: which ways this build
// holds (the ICOMATCH_SCAN_* definitions that CMakeLists.txt gives this
// library with each scan file) and which this processor runs.
#include "pair_scans.h"

#include <iterator>

namespace {

// The processors a scan can run on at all.
enum class scan_arch { any, x86_64, aarch64 };

// What a processor of that architecture must have beyond what all of them have.
enum class scan_feature { none, avx2 };

// One way to compare. Rows hold no entry point: the driver dispatches with one
// switch on the scan (the project keeps no tables of function pointers).
struct scan_row {
    pair_scan scan;
    bool built;           // whether this build holds its code
    scan_arch arch;       // its architecture, or any
    scan_feature feature; // what it needs there beyond the baseline
};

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

// Every way, fastest first. No entry points here: the driver's switch
// (find_matches.cpp, scan_blocks_using) is the one dispatch.
constexpr scan_row scan_table[] = {
    {pair_scan::avx2, built_avx2, scan_arch::x86_64, scan_feature::avx2},
    {pair_scan::sse2, built_sse2, scan_arch::x86_64, scan_feature::none},
    {pair_scan::neon, built_neon, scan_arch::aarch64, scan_feature::none},
    {pair_scan::portable, true, scan_arch::any, scan_feature::none},
    {pair_scan::table_loop, true, scan_arch::any, scan_feature::none},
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

// The row of the given way: every way has one.
const scan_row& scan_row_of(pair_scan scan)
{
    for (const scan_row& row : scan_table)
        if (row.scan == scan)
            return row;
    return scan_table[std::size(scan_table) - 1];
}

} // namespace

bool pair_scan_built(pair_scan scan)
{
    return scan_row_of(scan).built;
}

bool pair_scan_offered(pair_scan scan)
{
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
