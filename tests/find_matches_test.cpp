// The pair search: every scan against the table loop written here, on sets
// built to catch a scan out; its fallback when memory is short.
#include "class_ids.h"
#include "icomatch.h"
#include "pair_search.h"
#include "record_sets.h"
#include "test_allocations.h"
#include "test_cases.h"
#include "test_lines.h"
#include "test_watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_cases::PrintTo;

// The lines the search prints by the given way, with no limit on memory;
// checks that it ran that way.
std::string matches_with(icon_record* const* table, std::size_t count, pair_scan scan)
{
    testing::internal::CaptureStdout();
    const pair_scan ran = find_matches_with(table, count, scan);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, scan);
    return out;
}

// A scan that this processor offers must be in the build; one it lacks can
// only be skipped. Returns whether the scan can run.
bool scan_can_run(pair_scan scan)
{
    if (pair_scan_offered(scan) && !pair_scan_built(scan)) {
        ADD_FAILURE() << scan_name(scan) << ": this processor offers it but the build left it out";
        return false;
    }
    return pair_scan_available(scan);
}

// Every way this build and processor have prints exactly the reference's
// lines.
void expect_every_scan_agrees(const record_set& set, std::size_t count, const std::string& expected)
{
    for (const pair_scan scan : every_scan()) {
        if (!scan_can_run(scan))
            continue;
        SCOPED_TRACE(scan_name(scan));
        EXPECT_TRUE(same_lines(matches_with(set.table.data(), count, scan), expected));
    }
}

struct matches_case {
    const char* title;
    std::vector<std::string> contents; // record i is named by letter: A, B, C, ...
    std::size_t record_count;          // how many of them are loaded
    std::string expected_out;
};

class FindMatches : public testing::TestWithParam<matches_case> {};

TEST_P(FindMatches, PrintsEachIdenticalPairInOrder)
{
    const matches_case& c = GetParam();
    const record_set set = make_records(c.contents);
    expect_every_scan_agrees(set, c.record_count, c.expected_out);
}

const std::string big(40000, '\x55');
const std::string big_last_differs = std::string(39999, '\x55') + '\x56';

INSTANTIATE_TEST_SUITE_P(
    Tables, FindMatches,
    testing::Values(
        matches_case{"NoRecords", {}, 0, ""}, matches_case{"OneRecord", {"x"}, 1, ""},
        matches_case{"EmptyRecordsNeverMatch", {"", "", ""}, 3, ""},
        matches_case{"LargeIdentical", {big, big}, 2, "A matches B\n"},
        matches_case{"LastByteDiffers", {big, big_last_differs}, 2, ""},
        matches_case{"FirstByteDiffers", {"xyz", "ayz"}, 2, ""},
        matches_case{"PrefixDoesNotMatch", {"abc", "abcd", "ab"}, 3, ""},
        matches_case{
            "ThreeIdentical", {"i", "i", "i"}, 3, "A matches B\nA matches C\nB matches C\n"},
        matches_case{"TwoSeparatePairs", {"p", "q", "p", "q"}, 4, "A matches C\nB matches D\n"},
        matches_case{"OneDifferenceSparesOtherPairs",
                     {"same", "same", "sane", "same"},
                     4,
                     "A matches B\nA matches D\nB matches D\n"},
        // Slots beyond record_count were never loaded and must not be read.
        matches_case{"OnlyLoadedRecords", {"r", "s", "r"}, 2, ""},
        matches_case{"NulBytesCompared",
                     {std::string("a\0b", 3), std::string("a\0c", 3), std::string("a\0b", 3)},
                     3,
                     "A matches C\n"}),
    case_title<matches_case>);

// Record sets built to catch a scan out (record_sets.h): the hostile ones,
// each aimed at one way a scan could go wrong, and the directories built
// against the equality classes, each made afresh from many seeds. Every
// scan must print what the table loop does; a hostile set also on its first records, count by
// count to 40 and by fifths past it, so that every edge of a block and a pass
// is crossed. A set built with copies must still hold some, or the search
// would have no pair to lose.
struct set_case {
    const char* title;
    record_set_kind kind;
    unsigned first_seed;
    unsigned seeds;   // how many sets are made, from first_seed on
    bool every_count; // checked on its first records too, count by count
    bool copies;      // built with copies, so that it has lines to print
};

class RecordSets : public testing::TestWithParam<set_case> {};

TEST_P(RecordSets, EveryScanAgreesWithTheTableLoop)
{
    const set_case& c = GetParam();
    for (unsigned seed = c.first_seed; seed < c.first_seed + c.seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const record_set set = make_records(make_set(c.kind, seed));
        if (c.every_count)
            for (std::size_t count = 0; count <= set.records.size();
                 count += count < 40 ? 1 : set.records.size() / 5) {
                SCOPED_TRACE(count);
                expect_every_scan_agrees(set, count, reference_matches(set, count));
            }
        const std::string expected = reference_matches(set, set.records.size());
        EXPECT_EQ(expected.empty(), !c.copies);
        expect_every_scan_agrees(set, set.records.size(), expected);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RecordSets,
    testing::Values(
        set_case{"ShortLengths", record_set_kind::short_lengths, 1, 1, true, true},
        set_case{"AllButOneByte", record_set_kind::all_but_one_byte, 2, 1, true, true},
        set_case{"FewEarlyRestLate", record_set_kind::few_early_rest_late, 3, 1, true, true},
        set_case{"DefeatsFixedOffsets", record_set_kind::defeats_fixed_offsets, 4, 1, true, false},
        set_case{"ManyIdentical", record_set_kind::many_identical, 5, 1, true, true},
        set_case{"MixedLengths", record_set_kind::mixed_lengths, 6, 1, true, true},
        set_case{"BlockEdges", record_set_kind::block_edges, 7, 1, true, true},
        set_case{"LoneCopiesFarApart", record_set_kind::lone_copies_far_apart, 8, 1, true, true},
        set_case{"LowVariety", record_set_kind::low_variety, 9, 1, true, true},
        set_case{"SharedFirstChange", record_set_kind::shared_first_change, 1, 20, false, true},
        set_case{"CopiesOfReference", record_set_kind::copies_of_reference, 1, 20, false, true},
        set_case{"RareReference", record_set_kind::rare_reference, 1, 20, false, true},
        set_case{"ClassesOfTwo", record_set_kind::classes_of_two, 1, 3, false, true},
        set_case{"SplitAtLastByte", record_set_kind::split_at_last_byte, 1, 20, false, true},
        set_case{"Peeled", record_set_kind::peeled, 1, 10, false, true},
        set_case{"Past64KiB", record_set_kind::past_64_kib, 1, 5, false, true},
        set_case{"Past16MiB", record_set_kind::past_16_mib, 1, 1, false, true},
        set_case{"EmptiesAndLone", record_set_kind::empties_and_lone, 1, 20, false, true}),
    case_title<set_case>);

// Many small random sets over a tiny alphabet, so that equal lengths, near
// copies and copies are common.
TEST(FindMatchesRandom, EveryScanAgreesWithTheTableLoop)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::string> contents = tiny_alphabet_set(random);
        const std::size_t count = contents.size();
        const record_set set = make_records(contents);
        expect_every_scan_agrees(set, count, reference_matches(set, count));
    }
}

// Records of more lengths than a high half of 0 has ids for: still exactly
// the copies' pairs, whichever scan runs, the last pairs' ids past the first
// run of 65,536.
TEST(FindMatchesRandom, MoreLengthsThanTheLowHalfHolds)
{
#if defined(ICOMATCH_EMULATOR)
    GTEST_SKIP() << "2.1 billion pairs take over a minute emulated; ids past the low half are "
                    "held against the table loop there by MoreClassesThanTheLowHalfHolds";
#endif
    constexpr std::size_t lengths = (std::size_t{1} << 16) + 1; // 65,537
    distinct_lengths set;
    make_distinct_lengths(set, lengths);
    EXPECT_TRUE(same_lines(matches_with(set.table.data(), set.table.size(), best_available_scan()),
                           "R1 matches " + numbered(lengths) + "\n" + numbered(lengths - 1) +
                               " matches " + numbered(lengths + 1) + "\n"));
}

// More classes of one length than a high half of 0 has ids for: copies of
// the last class of the first run and of the first class of the second are
// still found, and nothing else. Each visits 2.1 billion pairs, which under
// an emulator without a vector scan takes a good part of a case's minute.
TEST(FindMatchesRandom, MoreClassesThanTheLowHalfHolds)
{
#if defined(ICOMATCH_EMULATOR)
    // Twice the minute emulated: no fewer pairs number a class past 65,535,
    // and s390x, which has no vector scan, compares them at 40 to 50 s under
    // qemu on two busy cores.
    const testing::TestInfo& info = *testing::UnitTest::GetInstance()->current_test_info();
    arm_watchdog((std::string(info.test_suite_name()) + "." + info.name()).c_str(),
                 2 * case_time_limit());
#endif
    constexpr std::size_t low_ids = std::size_t{1} << 16;
    constexpr std::size_t classes = low_ids + 2;
    std::vector<std::string> contents = distinct_three_byte_records(classes);
    contents.push_back(contents[low_ids - 1]);
    contents.push_back(contents[low_ids]);
    const record_set set = make_records(contents);
    EXPECT_TRUE(same_lines(matches_with(set.table.data(), set.table.size(), best_available_scan()),
                           numbered(low_ids - 1) + " matches " + numbered(classes) + "\n" +
                               numbered(low_ids) + " matches " + numbered(classes + 1) + "\n"));
}

// Distinct records of one length (or, with two_lengths, odd rows of another),
// with exactly one copy: of row `row` of the first pass at lane `lane` of the
// second block past it, so that no other hit of the block can hide a lost one.
std::vector<std::string> lone_copy(unsigned row, unsigned lane, bool two_lengths,
                                   std::size_t length)
{
    std::vector<std::string> set;
    for (unsigned i = 0; i < rows_per_pass + 3 * block_size; ++i) {
        std::string s(length + (two_lengths && i % 2 == 1), '\0');
        for (std::size_t b = 0; b < s.size(); ++b)
            s[b] = static_cast<char>(i >> (8 * (b % 2)));
        set.push_back(s);
    }
    set[rows_per_pass + block_size + lane] = set[row];
    return set;
}

// Every row of a pass against every lane of a block, one copy at a time, with
// rows of one length and of two; two-byte records too, whose two bytes a scan
// that mixed up lanes or bytes would misplace.
TEST(FindMatchesEdges, LoneCopyAtEveryRowAndLane)
{
    for (const std::size_t length : {std::size_t{2}, std::size_t{40}})
        for (const bool two_lengths : {false, true})
            for (unsigned row = 0; row < rows_per_pass; ++row)
                for (unsigned lane = 0; lane < block_size; ++lane) {
                    SCOPED_TRACE(testing::Message()
                                 << "length " << length << ", two lengths " << two_lengths
                                 << ", row " << row << ", lane " << lane);
                    const record_set set = make_records(lone_copy(row, lane, two_lengths, length));
                    const std::size_t copy = rows_per_pass + block_size + lane;
                    const std::string expected =
                        numbered(row) + " matches " + numbered(copy) + "\n";
                    ASSERT_EQ(reference_matches(set, set.records.size()), expected);
                    expect_every_scan_agrees(set, set.records.size(), expected);
                    if (HasFailure())
                        return;
                }
}

// Two-byte records "00", "01", ...: one copy of record j at record k, for j
// at the edges of a pass and every k after it, and every count of records up
// to past the second block.
TEST(FindMatchesEdges, TwoByteRecordsAtEveryBlockAndPassEdge)
{
    constexpr std::size_t count = rows_per_pass + 2 * block_size + 5;
    std::vector<std::string> base;
    for (std::size_t i = 0; i < count; ++i) {
        const char name[] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
        base.emplace_back(name, 2);
    }
    for (const std::size_t j : {0, 1, 6, 7, 8, 9, 15, 16})
        for (std::size_t k = j + 1; k < count; ++k) {
            SCOPED_TRACE(testing::Message() << "copy of " << j << " at " << k);
            std::vector<std::string> contents = base;
            contents[k] = contents[j];
            const record_set set = make_records(contents);
            expect_every_scan_agrees(set, count, numbered(j) + " matches " + numbered(k) + "\n");
            if (HasFailure())
                return;
        }
    for (std::size_t n = 0; n <= count; ++n) {
        std::vector<std::string> contents(base.begin(), base.begin() + static_cast<long>(n));
        if (n > 0)
            contents.back() = contents.front();
        const record_set set = make_records(contents);
        SCOPED_TRACE(n);
        expect_every_scan_agrees(set, n, reference_matches(set, n));
    }
}

// The smallest set that a scan reading lanes in the wrong byte order gets
// wrong: 24 two-byte records "00" to "23", the ninth a copy of the first.
TEST(FindMatchesEdges, ByteOrderOfLanes)
{
    std::vector<std::string> contents;
    for (int i = 0; i < 24; ++i)
        contents.push_back({static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)});
    contents[8] = contents[0];
    const record_set set = make_records(contents);
    expect_every_scan_agrees(set, contents.size(), "A matches I\n");
}

// Records past 512 KiB: copies and records that differ from them in one
// byte, at 0, 1, L/2 and L-1: a difference inside the first chunk a
// comparison reads, one after thousands of equal chunks, and the last byte.
TEST(FindMatchesEdges, LongRecordsDifferingAtTheEdges)
{
    constexpr std::size_t length = (std::size_t{512} << 10) + 4099;
    std::mt19937 random(11);
    std::string base(length, '\0');
    for (char& c : base)
        c = static_cast<char>(random());
    std::vector<std::string> contents{base};
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, length / 2, length - 1}) {
        std::string near = base;
        near[offset] ^= 1;
        contents.push_back(near);
        contents.push_back(base);
        contents.push_back(near);
    }
    const record_set set = make_records(contents);
    expect_every_scan_agrees(set, contents.size(), reference_matches(set, contents.size()));
}

// Records of many lengths, with empty ones, lone lengths and copies, that a
// search must read through every kind of array it builds.
record_set memory_case_records()
{
    record_set set = make_records(make_set(record_set_kind::empties_and_lone, 12));
    EXPECT_FALSE(reference_matches(set, set.records.size()).empty());
    return set;
}

// The least memory the class ids and their passes need: the build's peak,
// or the ids beside the passes' reserve after it.
std::size_t class_ids_need(const record_set& set)
{
    const std::size_t count = set.records.size();
    class_id_array ids;
    EXPECT_TRUE(
        build_class_ids(set.table.data(), static_cast<std::uint32_t>(count), SIZE_MAX, ids));
    return std::max(ids.bytes, class_ids_bytes(count) + pass_memory(count));
}

// Without the memory for the class ids and their passes, the search goes
// through the table loop; each way prints exactly the same lines, and with
// the scan asked for unless it is the table loop.
TEST(FindMatchesMemory, EachWayRunsWithinItsAllowance)
{
    const record_set set = memory_case_records();
    const std::size_t count = set.records.size();
    const std::string expected = reference_matches(set, count);
    class_id_array ids;
    ASSERT_TRUE(
        build_class_ids(set.table.data(), static_cast<std::uint32_t>(count), SIZE_MAX, ids));
    const std::size_t reserve = pass_memory(count);
    const std::size_t need = class_ids_need(set);
    const struct {
        const char* title;
        std::size_t allowed;
        bool ids_run;
    } cases[] = {
        {"nothing", 0, false},
        {"less than the ids", class_ids_bytes(count) - 1, false},
        {"one byte short of the ids' build", ids.bytes - 1, false},
        {"one byte short of the ids and their reserve", class_ids_bytes(count) + reserve - 1,
         false},
        {"the ids' build and the ids with their reserve", need, true},
    };
    for (const auto& c : cases)
        for (const pair_scan scan : every_scan()) {
            if (!pair_scan_available(scan))
                continue;
            SCOPED_TRACE(testing::Message() << c.title << ", " << scan_name(scan));
            testing::internal::CaptureStdout();
            const pair_scan ran = find_matches_with(set.table.data(), count, scan, c.allowed);
            EXPECT_TRUE(same_lines(testing::internal::GetCapturedStdout(), expected));
            EXPECT_EQ(ran, c.ids_run ? scan : pair_scan::table_loop);
        }
}

// Record sets that load the estimate's terms differently: the memory case's
// mix; every record a length of its own (as many groups as records); and one
// length of copies and near copies (the deepest refinement).
std::vector<record_set> estimate_case_records()
{
    std::vector<record_set> sets;
    sets.push_back(memory_case_records());
    std::vector<std::string> lone;
    std::vector<std::string> one_length;
    std::mt19937 random(5);
    const std::string base = random_bytes(random, 200);
    for (std::size_t i = 0; i < 2049; ++i) {
        lone.push_back(random_bytes(random, 1 + i));
        std::string s = base;
        s[i % 3 == 0 ? 0 : i % 200] ^= static_cast<char>(1 + i % 3);
        one_length.push_back(i % 2 ? base : s);
    }
    sets.push_back(make_records(lone));
    sets.push_back(make_records(one_length));
    return sets;
}

// The bytes the class ids count against the allowance cover what their build
// really allocates at once, counted by the test program's operator new, and
// are not far above it.
TEST(FindMatchesMemory, EstimatesCoverWhatIsAllocated)
{
    for (const record_set& set : estimate_case_records()) {
        const std::size_t count = set.records.size();
        SCOPED_TRACE(testing::Message() << count << " records");
        class_id_array ids;
        count_allocated_bytes();
        const bool built =
            build_class_ids(set.table.data(), static_cast<std::uint32_t>(count), SIZE_MAX, ids);
        const std::size_t held = stop_counting_allocated_bytes();
        ASSERT_TRUE(built);
        EXPECT_LE(held, ids.bytes) << "the class ids' estimate is short";
        EXPECT_LE(ids.bytes, held + held / 8) << "the class ids' estimate is far above";
    }
}

// Memory that runs out, not a budget: every allocation of the search in turn
// fails, and from it on every later one too (a heap that is exhausted) or
// that one alone (a heap that had no room for one block). Whatever fails, the
// search prints exactly the table loop's lines and throws nothing: without
// the names' copies, the last allocation, it keeps to the class ids; with any
// other failed it goes through the table loop.
TEST(FindMatchesMemory, EveryAllocationThatFailsFallsBack)
{
    const record_set set = memory_case_records();
    const std::size_t count = set.records.size();
    const std::string expected = reference_matches(set, count);
    for (const pair_scan scan : every_scan()) {
        if (!pair_scan_available(scan) || scan == pair_scan::table_loop)
            continue;
        // The allocations of a search that runs out of nothing.
        testing::internal::CaptureStdout();
        fail_allocations(SIZE_MAX, true);
        const pair_scan whole = find_matches_with(set.table.data(), count, scan);
        const std::size_t allocations = stop_failing_allocations();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(whole, scan);
        ASSERT_GT(allocations, 5u);
        for (const bool only_one : {false, true})
            for (std::size_t first = 1; first <= allocations + 1; ++first) {
                SCOPED_TRACE(testing::Message()
                             << scan_name(scan) << ", allocation " << first
                             << (only_one ? " alone" : " on") << " of " << allocations << " fails");
                testing::internal::CaptureStdout();
                pair_scan ran = scan;
                bool threw = false;
                fail_allocations(first, only_one);
                try {
                    ran = find_matches_with(set.table.data(), count, scan);
                } catch (...) {
                    threw = true;
                }
                stop_failing_allocations();
                const std::string out = testing::internal::GetCapturedStdout();
                ASSERT_FALSE(threw);
                EXPECT_TRUE(same_lines(out, expected));
                EXPECT_EQ(ran, first >= allocations ? scan : pair_scan::table_loop);
                if (HasFailure())
                    return;
            }
    }
}

// A search allowed exactly what the class ids need, the build's peak or the
// ids beside the passes' reserve after it, goes through them and holds no
// more than that at once; one byte less, and it runs the table loop. Sets
// where each term is the larger: a few records of many lengths (the
// reserve), the memory case's, thousands of three bytes, and long records of
// one length, whose build holds a frame a level (the build).
TEST(FindMatchesMemory, ClassIdsRunWithinWhatTheyNeed)
{
    std::vector<record_set> sets;
    sets.push_back(memory_case_records());
    std::vector<std::string> few{"", "", "copied"};
    for (std::size_t i = 1; i < 16; ++i)
        few.push_back(std::string(6 + i, 'f'));
    few.push_back("copied");
    sets.push_back(make_records(few));
    std::vector<std::string> three_bytes{std::string(4, '\xff')};
    for (std::size_t i = 1; i < 3000; ++i)
        three_bytes.push_back({static_cast<char>(i), static_cast<char>(i >> 8), '\x01'});
    three_bytes.push_back(three_bytes.front());
    three_bytes.push_back(three_bytes[7]);
    sets.push_back(make_records(three_bytes));
    std::mt19937 random(8);
    const std::string base = random_bytes(random, 1000);
    std::vector<std::string> long_ones;
    for (std::size_t i = 0; i < 400; ++i) {
        std::string s = base;
        s[random() % 1000] ^= static_cast<char>(1 + i % 7);
        long_ones.push_back(i % 9 == 8 ? long_ones[i / 2] : s);
    }
    sets.push_back(make_records(long_ones));
    bool build_larger = false;
    bool reserve_larger = false;
    for (const record_set& set : sets) {
        const std::size_t count = set.records.size();
        SCOPED_TRACE(testing::Message() << count << " records");
        const std::string expected = reference_matches(set, count);
        const std::size_t need = class_ids_need(set);
        (need == class_ids_bytes(count) + pass_memory(count) ? reserve_larger : build_larger) =
            true;
        for (const std::size_t allowed : {need, need - 1}) {
            testing::internal::CaptureStdout();
            count_allocated_bytes();
            const pair_scan ran =
                find_matches_with(set.table.data(), count, best_available_scan(), allowed);
            const std::size_t held = stop_counting_allocated_bytes();
            EXPECT_TRUE(same_lines(testing::internal::GetCapturedStdout(), expected));
            EXPECT_EQ(ran, allowed == need ? best_available_scan() : pair_scan::table_loop)
                << "allowed " << allowed << " of " << need;
            EXPECT_LE(held, allowed) << "the search took more than it was allowed";
        }
    }
    EXPECT_TRUE(build_larger);
    EXPECT_TRUE(reserve_larger);
}

// Records against the table loop's shortcuts: lengths 1 to 40, each against
// a copy changed at every offset in turn (the first word, the middle bytes
// of a short record, the bytes between the end words, each end word, the last
// byte), beside copies, a record of the next length with the same first
// bytes, and empty files; records alike but for the byte after their length.
std::vector<record_set> table_loop_sets()
{
    std::vector<record_set> sets;
    std::mt19937 random(21);
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string base = random_bytes(random, length);
        std::vector<std::string> contents{base, "", base + 'x', base};
        for (std::size_t at = 0; at < length; ++at) {
            std::string changed = base;
            changed[at] ^= static_cast<char>(1 << at % 8);
            contents.push_back(changed);
            contents.push_back(changed);
        }
        contents.push_back("");
        contents.push_back(base.substr(0, length - 1));
        sets.push_back(make_records(contents));
    }
    record_set tails = make_records({"abc", "abc", "abcdefgh", "abcdefgh", "", ""});
    tails.buffers[0][3] = 'X';
    tails.buffers[2][8] = 'Y';
    tails.buffers[4][0] = 'Z';
    sets.push_back(std::move(tails));
    return sets;
}

// The table loop, whatever it compares before memcmp, prints what the plain
// loop prints, line for line.
TEST(TableLoop, AgreesWithThePlainLoopOnHostileRecords)
{
    for (const record_set& set : table_loop_sets()) {
        const std::size_t count = set.records.size();
        SCOPED_TRACE(testing::Message()
                     << count << " records, the first " << set.records[0].length << " bytes");
        testing::internal::CaptureStdout();
        EXPECT_EQ(find_matches_with(set.table.data(), count, pair_scan::table_loop),
                  pair_scan::table_loop);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), reference_matches(set, count));
    }
}

// The scans: the table loop and the portable lanes run everywhere, and the
// way find_matches takes is the fastest that runs here, never the table loop.
TEST(ScanTable, BestIsTheFastestAvailable)
{
    EXPECT_TRUE(pair_scan_available(pair_scan::table_loop));
    EXPECT_TRUE(pair_scan_available(pair_scan::portable));
    pair_scan fastest = pair_scan::table_loop;
    for (const pair_scan scan : every_scan())
        if (pair_scan_available(scan)) {
            fastest = scan;
            break;
        }
    EXPECT_EQ(best_available_scan(), fastest);
    EXPECT_NE(fastest, pair_scan::table_loop);
    const record_set set = make_records({"ab", "ab"});
    testing::internal::CaptureStdout();
    find_matches(set.table.data(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A matches B\n");
}

// Each scan on its own, so that a build that lacks a scan this processor
// offers fails by name, and a processor that lacks one says so.
struct scan_case {
    std::string title; // the scan's name
    pair_scan scan;
};

std::vector<scan_case> scan_cases()
{
    std::vector<scan_case> cases;
    for (const pair_scan scan : every_scan())
        cases.push_back({scan_name(scan), scan});
    return cases;
}

class ForcedScan : public testing::TestWithParam<scan_case> {};

TEST_P(ForcedScan, AgreesWithTheTableLoop)
{
    const pair_scan scan = GetParam().scan;
    if (pair_scan_offered(scan) && !pair_scan_built(scan))
        FAIL() << scan_name(scan) << ": this processor offers it but the build left it out";
    if (!pair_scan_offered(scan))
        GTEST_SKIP() << scan_name(scan) << ": this processor lacks its instructions";
    // Two hostile sets, from the seeds of their rows in the RecordSets table.
    std::vector<std::string> contents = make_set(record_set_kind::few_early_rest_late, 3);
    for (const std::string& s : make_set(record_set_kind::mixed_lengths, 6))
        contents.push_back(s);
    const record_set set = make_records(contents);
    const std::string expected = reference_matches(set, contents.size());
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(same_lines(matches_with(set.table.data(), contents.size(), scan), expected));
}

INSTANTIATE_TEST_SUITE_P(Scans, ForcedScan, testing::ValuesIn(scan_cases()), case_title<scan_case>);

} // namespace

// Names a scan where an assertion prints one (found beside the enum).
void PrintTo(pair_scan scan, std::ostream* os)
{
    *os << scan_name(scan);
}
