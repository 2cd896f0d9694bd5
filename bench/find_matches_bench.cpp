// The pair search alone, on tables of synthetic records in memory.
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

void find_matches_synthetic(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool mixed = state.range(1) != 0;
    std::vector<std::string> contents = synthetic_icons(count, mixed);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(std::to_string(i) + ".ICO");
    std::vector<icon_record> records;
    for (std::size_t i = 0; i < count; ++i)
        records.push_back({names[i].data(), reinterpret_cast<unsigned char*>(contents[i].data()),
                           contents[i].size()});
    std::vector<icon_record*> table;
    for (icon_record& record : records)
        table.push_back(&record);

    double equal_length_pairs = 0;
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t k = j + 1; k < count; ++k)
            equal_length_pairs += records[j].length == records[k].length;

    for (auto _ : state)
        find_matches(table.data(), count);
    state.counters["per_equal_length_pair"] =
        benchmark::Counter(equal_length_pairs, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

BENCHMARK(find_matches_synthetic)
    ->ArgNames({"records", "mixed"})
    ->ArgsProduct({{1000, 5000}, {0, 1}})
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
