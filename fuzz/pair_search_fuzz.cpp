// The pair search (find_matches_with) on records built from the input, by
// every scan this build and processor have, with no memory limit or (as the
// input picks) a small one that the class ids may not fit, so that it falls
// back, prints exactly the lines of a plain loop over every pair
// (record_sets.h), line for line and in order. The
// records are made by a little program in the input, so that lengths,
// empty records, exact copies, runs of copies and copies that differ in one
// byte (what splits the classes) all come often; sizes are bounded so that
// each input runs in a millisecond or so.
#include "fuzz_support.h"
#include "icomatch.h"
#include "output.h"
#include "pair_search.h"
#include "record_sets.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* target = "pair_search";

constexpr std::size_t most_records = 128;
constexpr std::size_t most_bytes = 1 << 16;

// The records' contents, by the input's program: each step's first byte
// says what it adds.
std::vector<std::string> read_contents(input_reader& in)
{
    std::vector<std::string> contents;
    std::size_t bytes = 0;
    while (!in.done() && contents.size() < most_records && bytes < most_bytes) {
        const unsigned op = in.next();
        // Most steps copy or alter a record made before.
        const std::size_t from = contents.empty() ? 0 : in.next() % contents.size();
        const std::string earlier = contents.empty() ? std::string() : contents[from];
        switch (contents.empty() ? 0 : op % 6) {
        case 0: { // new contents: short, or (top bit) up to a kilobyte
            const std::size_t length = op & 0x80 ? in.next() * 4 + in.next() % 4 : in.next() % 40;
            std::string s(length, '\0');
            for (char& c : s)
                c = static_cast<char>(in.next());
            contents.push_back(s);
            break;
        }
        case 1: // an exact copy
            contents.push_back(earlier);
            break;
        case 2: { // a copy that differs in one byte
            std::string s = earlier;
            if (!s.empty()) {
                const std::size_t at = (in.next() << 8 | in.next()) % s.size();
                s[at] = static_cast<char>(s[at] ^ (in.next() | 1));
            }
            contents.push_back(s);
            break;
        }
        case 3: // an empty record
            contents.emplace_back();
            break;
        case 4: { // a run of copies, to fill blocks and passes
            const std::size_t copies = 1 + in.next() % 40;
            for (std::size_t i = 0; i < copies && contents.size() < most_records; ++i)
                contents.push_back(earlier);
            break;
        }
        default: // the same length, one byte throughout
            contents.push_back(std::string(earlier.size(), static_cast<char>(in.next())));
            break;
        }
        bytes += contents.back().size();
    }
    return contents;
}

// Names of a few lengths, so that lines do too: R0, R1-, R2--, ...
std::vector<std::string> names_of(std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "R%zu%.*s", i, static_cast<int>(i % 7), "-------");
        names.push_back(name);
    }
    return names;
}

void report_difference(pair_scan scan, std::size_t memory_allowed, const std::string& actual,
                       const std::string& expected)
{
    std::size_t line = 1;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        if (actual[at] == '\n')
            ++line;
        ++at;
    }
    const auto line_of = [](const std::string& text, std::size_t at) {
        const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
        return text.substr(from, text.find('\n', from) - from);
    };
    std::fprintf(stderr,
                 "%s, memory allowed %zu: %zu bytes of output, expected %zu; first difference at "
                 "line %zu:\n  actual:   %s\n  expected: %s\n",
                 scan_name(scan), memory_allowed, actual.size(), expected.size(), line,
                 line_of(actual, at).c_str(), line_of(expected, at).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    input_reader in{data, size, 0};
    // No memory limit, or one small enough that the search's arrays often
    // do not fit.
    const unsigned limit_pick = in.next();
    const std::size_t memory_allowed =
        limit_pick % 2 == 0 ? SIZE_MAX : std::size_t{limit_pick} << 6 | in.next() >> 2;
    const std::vector<std::string> contents = read_contents(in);
    const record_set set = make_records(contents, names_of(contents.size()));
    const std::string expected = reference_matches(set, set.records.size());

    captured_terminal = false;
    open_output();
    for (const pair_scan scan : every_scan()) {
        if (!pair_scan_available(scan))
            continue;
        captured_output.clear();
        const pair_scan ran =
            find_matches_with(set.table.data(), set.table.size(), scan, memory_allowed);
        if (captured_output != expected) {
            report_difference(scan, memory_allowed, captured_output, expected);
            property_failed(target, "every scan prints the plain loop's lines");
        }
        // The scan asked for runs, or the table loop where memory is short;
        // without a limit, the scan asked for.
        FUZZ_CHECK(target, ran == scan || ran == pair_scan::table_loop);
        if (memory_allowed == SIZE_MAX)
            FUZZ_CHECK(target, ran == scan);
    }
    return 0;
}
