// The pair search alone, on tables of synthetic records in memory, each way
// it can compare: bench/find_matches_bench [--benchmark_filter=...].
#include "icomatch.h"
#include "icon_memory.h"
#include "pair_search.h"
#include "synthetic_icons.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The shapes of directory the search is timed on.
enum shape : long {
    one_length,       // synthetic icons of 766 bytes
    mixed_lengths,    // synthetic icons of seven lengths
    low_variety,      // 766 bytes, all 0x00 or 0xFF after the header
    distinct_lengths, // every record a length of its own
    five_contents,    // 766 bytes, five contents: a fifth of all pairs match; laid out
                      // in memory as the loader lays them out
    three_bytes,      // make_icons's pastrun: 3 bytes, distinct but four copies, between
                      // two alike of 4 bytes; laid out as the loader lays them out
};

struct synthetic_table {
    std::vector<std::string> contents;
    std::vector<std::string> names;
    std::vector<icon_record> records;
    std::vector<icon_record*> table;
};

// As synthetic_icons, but every byte after the shared header 0x00 or 0xFF.
std::vector<std::string> low_variety_icons(std::size_t count)
{
    std::vector<std::string> icons = synthetic_icons(count, false);
    for (std::string& icon : icons)
        for (std::size_t i = synthetic_common_prefix; i < icon.size(); ++i)
            icon[i] = (icon[i] & 1) != 0 ? '\xff' : '\x00';
    return icons;
}

synthetic_table make_table(std::size_t count, shape kind)
{
    synthetic_table t;
    switch (kind) {
    case one_length:
    case mixed_lengths:
        t.contents = synthetic_icons(count, kind == mixed_lengths);
        break;
    case low_variety:
        t.contents = low_variety_icons(count);
        break;
    case five_contents:
        t.contents = synthetic_icons(5, false);
        t.contents.resize(count);
        for (std::size_t i = 5; i < count; ++i)
            t.contents[i] = t.contents[i % 5];
        break;
    case three_bytes:
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t c = i % (count / 4 + 1) == count / 8 && i > 4 ? i - 1 - i / 2 : i;
            t.contents.push_back(i == 0 || i + 1 == count
                                     ? std::string(4, '\xff')
                                     : std::string{static_cast<char>(c), static_cast<char>(c >> 8),
                                                   static_cast<char>(c >> 16)});
        }
        break;
    case distinct_lengths:
        // One run of bytes that record i sees the first 100 + i of: every
        // length its own (the start, 100, is arbitrary).
        t.contents = synthetic_icons(1, false);
        t.contents[0].resize(100 + count, 'x');
        break;
    }
    for (std::size_t i = 0; i < count; ++i)
        t.names.push_back(kind == five_contents
                              ? "ICON" + std::to_string(10000 + i).substr(1) + ".ICO"
                              : std::to_string(i) + ".ICO");
    for (std::size_t i = 0; i < count; ++i) {
        std::string& bytes = t.contents[kind == distinct_lengths ? 0 : i];
        const std::size_t length = kind == distinct_lengths ? 100 + i : bytes.size();
        t.records.push_back(
            {t.names[i].data(), reinterpret_cast<unsigned char*>(bytes.data()), length});
    }
    if (kind == five_contents || kind == three_bytes) {
        // Laid out as the loader lays them out, record, name and contents in
        // one piece, one after another: every line the search prints reads
        // a record of its own, as in a real run.
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& bytes = t.contents[i];
            const std::size_t name_size = t.names[i].size() + 1;
            auto* record = static_cast<icon_record*>(
                allocate_icon_memory(sizeof(icon_record) + name_size + bytes.size() + 1));
            record->name = reinterpret_cast<char*>(record + 1);
            std::memcpy(record->name, t.names[i].c_str(), name_size);
            record->data = reinterpret_cast<unsigned char*>(record->name + name_size);
            std::memcpy(record->data, bytes.data(), bytes.size());
            record->length = bytes.size();
            t.table.push_back(record);
        }
        return t;
    }
    for (icon_record& record : t.records)
        t.table.push_back(&record);
    return t;
}

void find_matches_synthetic(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto kind = static_cast<shape>(state.range(1));
    const auto scan = static_cast<pair_scan>(state.range(2));
    if (!pair_scan_available(scan)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    synthetic_table t = make_table(count, kind);
    for (auto _ : state)
        find_matches_with(t.table.data(), count, scan);
    const double pairs = static_cast<double>(count) * static_cast<double>(count - 1) / 2;
    state.counters["per_pair"] = benchmark::Counter(
        pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every scan this build holds (a scan added to pair_scan is added here
// too); the table loop, the slowest by far, only where it is asked for.
std::vector<std::int64_t> built_scans(bool with_table_loop)
{
    std::vector<std::int64_t> scans;
    for (const pair_scan scan : {pair_scan::avx2, pair_scan::sse2, pair_scan::neon,
                                 pair_scan::portable, pair_scan::table_loop})
        if (pair_scan_built(scan) && (with_table_loop || scan != pair_scan::table_loop))
            scans.push_back(static_cast<std::int64_t>(scan));
    return scans;
}

// shape: 0 one length, 1 mixed lengths, 2 low-variety bytes, 3 distinct
// lengths, 4 five contents (2.5 million match lines at 5,000, named as
// make_icons names them), 5 three bytes (make_icons's pastrun); scan: the
// pair_scan's number (pair_scans.h). Every scan, table_loop too, up
// to 5,000 records, where the table loop, which visits every pair byte by
// byte, still ends soon, and on the three-byte records, whose pairs it settles
// by their words alone; 20,000 and 70,000 are the sizes bench/run.sh times
// whole.
void search_arguments(benchmark::internal::Benchmark* bench)
{
    const std::vector<std::int64_t> every = built_scans(true);
    const std::vector<std::int64_t> fast = built_scans(false);
    bench->ArgNames({"records", "shape", "scan"})
        ->ArgsProduct({{1000, 5000}, {one_length, mixed_lengths}, every})
        ->ArgsProduct({{20000, 70000}, {one_length, mixed_lengths, low_variety}, fast})
        ->ArgsProduct({{70000}, {distinct_lengths}, fast})
        ->ArgsProduct({{5000}, {five_contents}, every})
        ->ArgsProduct({{65544}, {three_bytes}, every});
}

BENCHMARK(find_matches_synthetic)->Apply(search_arguments)->Unit(benchmark::kMillisecond);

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
