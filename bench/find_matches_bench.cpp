// The pair search alone, on tables of synthetic records in memory, each way
// it can compare: bench/find_matches_bench [--benchmark_filter=...].
#include "icomatch.h"
#include "synthetic_icons.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct synthetic_table {
    std::vector<std::string> contents;
    std::vector<std::string> names;
    std::vector<icon_record> records;
    std::vector<icon_record*> table;
};

synthetic_table make_table(std::size_t count, bool mixed)
{
    synthetic_table t;
    t.contents = synthetic_icons(count, mixed);
    for (std::size_t i = 0; i < count; ++i)
        t.names.push_back(std::to_string(i) + ".ICO");
    for (std::size_t i = 0; i < count; ++i)
        t.records.push_back({t.names[i].data(),
                             reinterpret_cast<unsigned char*>(t.contents[i].data()),
                             t.contents[i].size()});
    for (icon_record& record : t.records)
        t.table.push_back(&record);
    return t;
}

void find_matches_synthetic(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool mixed = state.range(1) != 0;
    const auto scan = static_cast<pair_scan>(state.range(2));
    if (!pair_scan_available(scan)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    synthetic_table t = make_table(count, mixed);
    for (auto _ : state)
        find_matches_using(t.table.data(), count, scan);
    const double pairs = static_cast<double>(count) * static_cast<double>(count - 1) / 2;
    state.counters["per_pair"] = benchmark::Counter(
        pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr auto plain = static_cast<long>(pair_scan::plain);
constexpr auto probed = static_cast<long>(pair_scan::probed);
constexpr auto probed_sse2 = static_cast<long>(pair_scan::probed_sse2);
constexpr auto probed_avx2 = static_cast<long>(pair_scan::probed_avx2);
constexpr auto probed_avx512 = static_cast<long>(pair_scan::probed_avx512);

BENCHMARK(find_matches_synthetic)
    ->ArgNames({"records", "mixed", "scan"})
    ->ArgsProduct({{1000, 5000}, {0, 1}, {plain, probed, probed_sse2, probed_avx2}})
    ->ArgsProduct({{20000, 70000}, {0, 1}, {probed, probed_sse2, probed_avx2, probed_avx512}})
    ->Unit(benchmark::kMillisecond);

} // namespace

// The match lines go to /dev/null, the report to the original standard output.
int main(int argc, char** argv)
{
    std::ofstream report("/dev/fd/" + std::to_string(dup(STDOUT_FILENO)));
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
