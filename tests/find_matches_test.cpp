// The pair search: every scan, through the lanes at both widths and through
// the class ids, against the table loop written here, on sets built to catch
// a scan out.
#include "icomatch.h"
#include "pair_search.h"
#include "test_lines.h"
#include "test_records.h"
#include "test_watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every way, from the table of scans, and best.
std::vector<pair_scan> every_scan()
{
    std::vector<pair_scan> scans;
    for (const scan_row& row : scan_rows())
        scans.push_back(row.scan);
    scans.push_back(pair_scan::best);
    return scans;
}

const char* scan_name(pair_scan scan)
{
    return scan == pair_scan::best ? "best" : scan_row_of(scan).name;
}

// What the search goes through: the search arrays' lanes, as narrow as fit
// or 32 bits wide, or the class ids (the search arrays not allowed).
enum class search_way { lanes_fit, lanes_wide, class_ids };

const char* way_name(search_way way)
{
    switch (way) {
    case search_way::lanes_fit:
        return "lanes that fit";
    case search_way::lanes_wide:
        return "wide lanes";
    case search_way::class_ids:
        return "class ids";
    }
    return "";
}

// The lines the search prints the given way; checks that it went that way.
std::string matches_with(icon_record* const* table, std::size_t count, pair_scan scan,
                         search_way way = search_way::lanes_fit)
{
    search_options options{way == search_way::lanes_wide ? code_width::wide : code_width::fit};
    options.search_arrays_allowed = way != search_way::class_ids;
    testing::internal::CaptureStdout();
    const search_result ran = find_matches_traced(table, count, scan, options);
    std::string out = testing::internal::GetCapturedStdout();
    if (count >= 2 && scan != pair_scan::table_loop) {
        EXPECT_EQ(ran.path,
                  way == search_way::class_ids ? search_path::class_ids : search_path::lanes)
            << way_name(way);
    }
    return out;
}

// The table loop, written here: every pair in order, compared the plain way.
std::string reference_matches(const record_set& set, std::size_t count)
{
    std::string out;
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t k = j + 1; k < count; ++k) {
            const icon_record& a = set.records[j];
            const icon_record& b = set.records[k];
            if (a.length == b.length && a.length > 0 &&
                std::string_view(reinterpret_cast<char*>(a.data), a.length) ==
                    std::string_view(reinterpret_cast<char*>(b.data), b.length))
                out += a.name + std::string(" matches ") + b.name + "\n";
        }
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

// Every way this build and processor have, through the class ids and the
// lanes at both widths (or only the width that fits), prints exactly the
// reference's lines.
void expect_every_scan_agrees(const record_set& set, std::size_t count, const std::string& expected,
                              bool both_widths = true)
{
    for (const pair_scan scan : every_scan()) {
        if (!scan_can_run(scan))
            continue;
        for (const search_way way :
             {search_way::lanes_fit, search_way::lanes_wide, search_way::class_ids}) {
            if (way == search_way::lanes_wide && !both_widths)
                continue;
            SCOPED_TRACE(std::string(scan_name(scan)) + ", " + way_name(way));
            EXPECT_TRUE(same_lines(matches_with(set.table.data(), count, scan, way), expected));
        }
    }
}

struct matches_case {
    const char* title;
    std::vector<std::string> contents; // record i is named by letter: A, B, C, ...
    std::size_t record_count;          // how many of them are loaded
    std::string expected_out;
};

// Names the case in test listings, in place of its bytes.
void PrintTo(const matches_case& c, std::ostream* os)
{
    *os << c.title;
}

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
    [](const testing::TestParamInfo<matches_case>& info) { return info.param.title; });

// Record sets built to catch a scan out: each is checked against the
// reference loop.
enum class hostile {
    short_lengths,
    all_but_one_byte,
    few_early_rest_late,
    defeats_fixed_offsets,
    many_identical,
    mixed_lengths,
    block_edges,
    lone_copies_far_apart,
    low_variety,
};

struct hostile_case {
    const char* title;
    hostile kind;
};

void PrintTo(const hostile_case& c, std::ostream* os)
{
    *os << c.title;
}

std::string bytes_of(std::mt19937& random, std::size_t length)
{
    std::string s(length, '\0');
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

// Lengths 1 to 16, with copies and records that differ in the first or the
// last byte only.
std::vector<std::string> short_lengths()
{
    std::mt19937 random(1);
    std::vector<std::string> set;
    for (std::size_t length = 1; length <= 16; ++length) {
        const std::string base = bytes_of(random, length);
        std::string first = base, last = base;
        first.front() ^= 1;
        last.back() ^= 0x80;
        for (const std::string& s : {base, first, last, base, last})
            set.push_back(s);
    }
    return set;
}

// Every record differs from one base in exactly one byte, at every offset in
// turn, and a few are the base itself: each record first differs from a
// reference at an offset of its own, so one split makes hundreds of
// subclasses of one, and the copies of the base must stay in one class.
std::vector<std::string> all_but_one_byte()
{
    std::mt19937 random(2);
    const std::string base = bytes_of(random, 300);
    std::vector<std::string> set;
    for (std::size_t offset = 0; offset < base.size(); ++offset) {
        std::string s = base;
        s[offset] ^= 0x5a;
        set.push_back(s);
        if (offset % 97 == 0)
            set.push_back(base);
    }
    return set;
}

// A long common prefix; a few records diverge at byte 0, the rest only in
// their last bytes, where most copies differ in just one byte.
std::vector<std::string> few_early_rest_late()
{
    std::mt19937 random(3);
    const std::string prefix = bytes_of(random, 700);
    std::vector<std::string> set;
    for (int i = 0; i < 400; ++i) {
        std::string s = prefix + bytes_of(random, 66);
        if (i % 100 == 7)
            s[0] ^= 0xff;
        if (i % 9 == 4)
            s = set[random() % set.size()];
        if (i % 13 == 6) {
            s = set[random() % set.size()];
            s[700 + random() % 66] ^= 1;
        }
        set.push_back(s);
    }
    return set;
}

// All records agree at their first, middle and last bytes and differ at one
// place in each half: a split in the first half leaves subclasses that the
// second half splits again, a level later and far past the first offset.
std::vector<std::string> defeats_fixed_offsets()
{
    std::mt19937 random(4);
    std::vector<std::string> set;
    for (int i = 0; i < 200; ++i) {
        std::string s(766, 'x');
        s[1 + random() % 382] = static_cast<char>('a' + i % 7);
        s[384 + random() % 380] = static_cast<char>('a' + i % 5);
        set.push_back(s);
    }
    return set;
}

// Hundreds of copies of one record, with near copies among them.
std::vector<std::string> many_identical()
{
    std::mt19937 random(5);
    const std::string icon = bytes_of(random, 1150);
    std::vector<std::string> set;
    for (int i = 0; i < 300; ++i) {
        std::string s = icon;
        if (i % 37 == 5)
            s[random() % s.size()] ^= 2;
        set.push_back(s);
    }
    return set;
}

// Many records of one length, few of others, some of them empty, and lengths
// above 65,535 (70,000 and 4,464 differ by exactly 65,536).
std::vector<std::string> mixed_lengths()
{
    std::mt19937 random(6);
    std::vector<std::string> set;
    const std::string big_a = bytes_of(random, 70000);
    const std::string big_b = bytes_of(random, 4464);
    for (int i = 0; i < 500; ++i) {
        switch (i % 50) {
        case 3:
            set.push_back(big_a);
            break;
        case 4:
            set.push_back(big_b);
            break;
        case 5:
            set.push_back("");
            break;
        case 6:
            set.push_back(bytes_of(random, 1 + random() % 40));
            break;
        default:
            set.push_back(i % 11 == 0 && !set.empty() ? set[random() % set.size()]
                                                      : bytes_of(random, 318));
        }
    }
    return set;
}

// Every count around the edges of a block and of a pass, all identical but
// for empty records in between: every pair of non-empty records matches.
std::vector<std::string> block_edges()
{
    std::vector<std::string> set;
    for (int i = 0; i < 53; ++i)
        set.push_back(i % 10 == 9 ? "" : "same");
    return set;
}

// Distinct records, each of the first 48 with exactly one copy far beyond its
// own rows, so that only that row's test can find it; rows 0-23 are all of
// one length, rows 24-47 mix two lengths.
std::vector<std::string> lone_copies_far_apart()
{
    std::mt19937 random(8);
    std::vector<std::string> set;
    for (int i = 0; i < 160; ++i)
        set.push_back(bytes_of(random, i >= 24 && i < 48 && i % 3 == 0 ? 41 : 40));
    for (int i = 0; i < 48; ++i)
        set[64 + 2 * (i % 24) + i / 24] = set[i];
    return set;
}

// Icons of one length whose bytes after a shared header are all 0x00 or 0xFF,
// as black-and-white glyphs are: each split has at most two subclasses, so
// the classes are found many levels deep. Some are copies.
std::vector<std::string> low_variety()
{
    std::mt19937 random(9);
    const std::string header = bytes_of(random, 62);
    std::vector<std::string> set;
    for (int i = 0; i < 300; ++i) {
        if (i % 7 == 6) {
            set.push_back(set[random() % set.size()]);
            continue;
        }
        std::string s = header;
        while (s.size() < 766)
            s.push_back(random() % 2 == 0 ? '\x00' : '\xff');
        set.push_back(s);
    }
    return set;
}

std::vector<std::string> make_hostile(hostile kind)
{
    switch (kind) {
    case hostile::short_lengths:
        return short_lengths();
    case hostile::all_but_one_byte:
        return all_but_one_byte();
    case hostile::few_early_rest_late:
        return few_early_rest_late();
    case hostile::defeats_fixed_offsets:
        return defeats_fixed_offsets();
    case hostile::many_identical:
        return many_identical();
    case hostile::mixed_lengths:
        return mixed_lengths();
    case hostile::block_edges:
        return block_edges();
    case hostile::lone_copies_far_apart:
        return lone_copies_far_apart();
    case hostile::low_variety:
        return low_variety();
    }
    return {};
}

class HostileSets : public testing::TestWithParam<hostile_case> {};

TEST_P(HostileSets, EveryScanAgreesWithTheTableLoop)
{
    const record_set set = make_records(make_hostile(GetParam().kind));
    for (std::size_t count = 0; count <= set.records.size();
         count += count < 40 ? 1 : set.records.size() / 5) {
        SCOPED_TRACE(count);
        // Wide lanes at the full count only: the sets are slow under emulation.
        expect_every_scan_agrees(set, count, reference_matches(set, count), false);
    }
    expect_every_scan_agrees(set, set.records.size(), reference_matches(set, set.records.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, HostileSets,
    testing::Values(hostile_case{"ShortLengths", hostile::short_lengths},
                    hostile_case{"AllButOneByte", hostile::all_but_one_byte},
                    hostile_case{"FewEarlyRestLate", hostile::few_early_rest_late},
                    hostile_case{"DefeatsFixedOffsets", hostile::defeats_fixed_offsets},
                    hostile_case{"ManyIdentical", hostile::many_identical},
                    hostile_case{"MixedLengths", hostile::mixed_lengths},
                    hostile_case{"BlockEdges", hostile::block_edges},
                    hostile_case{"LoneCopiesFarApart", hostile::lone_copies_far_apart},
                    hostile_case{"LowVariety", hostile::low_variety}),
    [](const testing::TestParamInfo<hostile_case>& info) { return info.param.title; });

// Many small random sets over a tiny alphabet, so that equal lengths, near
// copies and copies are common.
TEST(FindMatchesRandom, EveryScanAgreesWithTheTableLoop)
{
    std::mt19937 random(20261217);
    const std::size_t lengths[] = {0, 1, 2, 3, 5, 8, 16, 17, 33};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> contents;
        const std::size_t count = random() % 90;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0 && random() % 4 == 0) {
                std::string copy = contents[random() % i];
                if (!copy.empty() && random() % 2 == 0)
                    copy[random() % copy.size()] ^= 1;
                contents.push_back(copy);
                continue;
            }
            std::string s(lengths[random() % std::size(lengths)], 'a');
            for (char& c : s)
                c = static_cast<char>('a' + random() % 2);
            contents.push_back(s);
        }
        const record_set set = make_records(contents);
        expect_every_scan_agrees(set, count, reference_matches(set, count));
    }
}

// Record i (i >= 1) has length i, all cut from one run of bytes, so that
// every length is distinct; then copies of the first and the last record.
// Record 0 is empty.
struct distinct_lengths {
    std::string bytes;
    std::vector<std::string> names;
    std::vector<icon_record> records;
    std::vector<icon_record*> table;
};

void make_distinct_lengths(distinct_lengths& set, std::size_t lengths)
{
    set.bytes.assign(lengths + 1, 'z');
    const std::size_t count = lengths + 2;
    set.names.resize(count);
    set.records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        set.names[i] = numbered(i);
        set.records[i] = {set.names[i].data(), reinterpret_cast<unsigned char*>(set.bytes.data()),
                          i < lengths ? i : 0};
        set.table.push_back(&set.records[i]);
    }
    set.records[lengths].length = 1;               // the same bytes as R1
    set.records[lengths + 1].length = lengths - 1; // as the last distinct one
}

// More lengths than 16-bit codes can tell apart: still exactly the copies'
// pairs, whichever scan runs. (The arrays' side of the limit is tested in
// search_arrays_test.cpp, where it costs little.)
TEST(FindMatchesRandom, MoreLengthsThanCodes)
{
#if defined(ICOMATCH_EMULATOR)
    GTEST_SKIP() << "2.1 GB of records and 2.1 billion pairs take over a minute emulated; the "
                    "32-bit lanes are held against the table loop there by every case that "
                    "forces them, and the limit itself by the search arrays' cases";
#endif
    constexpr std::size_t lengths = narrow_code_limit + 2; // 65,537
    distinct_lengths set;
    make_distinct_lengths(set, lengths);
    EXPECT_TRUE(same_lines(matches_with(set.table.data(), set.table.size(), pair_scan::best),
                           "R1 matches " + numbered(lengths) + "\n" + numbered(lengths - 1) +
                               " matches " + numbered(lengths + 1) + "\n"));
}

// More classes of one length than one code's run: copies of the last class
// of the first run and of the first class of the second are still found,
// and nothing else. The class ids number these classes past 65,536 too, in
// one lane. One case a way: each visits 2.1 billion pairs, which under an
// emulator without a vector scan takes a good part of a case's minute.
class MoreClassesThanACodesRun : public testing::TestWithParam<search_way> {};

TEST_P(MoreClassesThanACodesRun, CopiesAcrossTheRunAreFound)
{
#if defined(ICOMATCH_EMULATOR)
    // Twice the minute emulated: no fewer pairs number a class past 65,535,
    // and s390x, which has no vector scan, compares 32-bit class ids at 40 to
    // 50 s for them under qemu on two busy cores.
    if (GetParam() == search_way::class_ids) {
        const testing::TestInfo& info = *testing::UnitTest::GetInstance()->current_test_info();
        arm_watchdog((std::string(info.test_suite_name()) + "." + info.name()).c_str(),
                     2 * case_time_limit());
    }
#endif
    constexpr std::size_t classes = classes_per_code + 2;
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < classes; ++i)
        contents.push_back(
            {static_cast<char>(i), static_cast<char>(i >> 8), static_cast<char>(i >> 16)});
    contents.push_back(contents[classes_per_code - 1]);
    contents.push_back(contents[classes_per_code]);
    const record_set set = make_records(contents);
    EXPECT_TRUE(
        same_lines(matches_with(set.table.data(), set.table.size(), pair_scan::best, GetParam()),
                   numbered(classes_per_code - 1) + " matches " + numbered(classes) + "\n" +
                       numbered(classes_per_code) + " matches " + numbered(classes + 1) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(FindMatchesRandom, MoreClassesThanACodesRun,
                         testing::Values(search_way::lanes_fit, search_way::class_ids),
                         [](const testing::TestParamInfo<search_way>& info) {
                             return info.param == search_way::lanes_fit ? "LanesThatFit"
                                                                        : "ClassIds";
                         });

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

// Records of the classes-of-two construction.
#if defined(ICOMATCH_EMULATOR)
constexpr int classes_of_two_records = 1000;
#else
constexpr int classes_of_two_records = 3000;
#endif

// Directories built against the equality classes, made afresh from each
// seed: every scan, through the lanes at both widths and the class ids, must
// print what the table loop does.
enum class construction {
    shared_first_change, // variants changed at one shared place by few values, then later
    copies_of_reference, // many copies of the class's middle record, near copies around
    rare_reference,      // the middle record a variant nearly no other record shares
    classes_of_two,      // thousands of pairs, the pairs apart only near the end
    split_at_last_byte,  // all alike but the last byte, of few values
    peeled,              // record i changed in its first i bytes, shuffled
    past_64_kib,         // lengths past 65,536, differences past offset 65,536
    past_16_mib,         // a few records past 2^24 bytes, differing past 2^24
    empties_and_lone,    // empty records and lengths of one record among the rest
};

struct construction_case {
    const char* title;
    construction kind;
    unsigned seeds; // how many directories are made
};

void PrintTo(const construction_case& c, std::ostream* os)
{
    *os << c.title;
}

std::vector<std::string> construct(construction kind, std::mt19937& random)
{
    std::vector<std::string> set;
    const std::size_t length = 64 + random() % 200;
    const std::string base = bytes_of(random, length);
    auto changed = [&](std::string s, std::size_t at, unsigned char by) {
        s[at] = static_cast<char>(static_cast<unsigned char>(s[at]) ^ (by == 0 ? 1 : by));
        return s;
    };
    switch (kind) {
    case construction::shared_first_change: {
        const std::size_t shared = random() % (length / 2);
        for (int i = 0; i < 300; ++i) {
            std::string s = changed(base, shared, static_cast<unsigned char>(1 + random() % 3));
            if (random() % 3 != 0)
                s = changed(s, shared + 1 + random() % (length - shared - 1),
                            static_cast<unsigned char>(1 + random() % 2));
            set.push_back(random() % 8 == 0 && !set.empty() ? set[random() % set.size()] : s);
        }
        break;
    }
    case construction::copies_of_reference:
        for (int i = 0; i < 200; ++i)
            set.push_back(random() % 2 == 0 ? base : changed(base, random() % length, 0x20));
        break;
    case construction::rare_reference:
        for (int i = 0; i < 201; ++i)
            set.push_back(changed(base, length - 1 - random() % 4, 1));
        set[100] = changed(base, random() % 3, 0x80);
        if (random() % 2 == 0)
            set.push_back(set[100]);
        break;
    case construction::classes_of_two:
        // Fewer emulated, where the table loops' 4.5 million whole
        // comparisons of 3,000 records would take over a minute.
        for (int i = 0; i < classes_of_two_records; ++i) {
            std::string s = base;
            s[length - 2] = static_cast<char>(i / 2);
            s[length - 1] = static_cast<char>(i / 2 >> 8);
            set.push_back(s);
        }
        std::shuffle(set.begin(), set.end(), random);
        break;
    case construction::split_at_last_byte:
        for (int i = 0; i < 300; ++i)
            set.push_back(changed(base, length - 1, static_cast<unsigned char>(random() % 5)));
        break;
    case construction::peeled:
        for (std::size_t i = 0; i < length; ++i) {
            std::string s = base;
            for (std::size_t b = 0; b < i; ++b)
                s[b] = static_cast<char>(s[b] ^ 0x11);
            set.push_back(s);
            if (random() % 10 == 0)
                set.push_back(s);
        }
        std::shuffle(set.begin(), set.end(), random);
        break;
    case construction::past_64_kib: {
        const std::string big = bytes_of(random, 65536 + 1000 + random() % 1000);
        for (int i = 0; i < 24; ++i)
            set.push_back(random() % 3 == 0 ? big
                                            : changed(big, 65536 + random() % 1000,
                                                      static_cast<unsigned char>(random() % 3)));
        set.push_back(changed(base, 0, 1));
        break;
    }
    case construction::past_16_mib: {
        // Few and far between, to keep memory and time modest.
        const std::string big = bytes_of(random, (std::size_t{1} << 24) + 17);
        set = {big, changed(big, (std::size_t{1} << 24) + 3, 1), big,
               changed(big, (std::size_t{1} << 24) + 3, 1), changed(big, 70000, 1)};
        std::shuffle(set.begin(), set.end(), random);
        break;
    }
    case construction::empties_and_lone:
        for (int i = 0; i < 120; ++i) {
            const unsigned pick = random() % 4;
            set.push_back(pick == 0   ? std::string()
                          : pick == 1 ? bytes_of(random, 300 + i)
                                      : changed(base, random() % 8, 1));
        }
        break;
    }
    return set;
}

class Constructions : public testing::TestWithParam<construction_case> {};

TEST_P(Constructions, EveryScanAgreesWithTheTableLoop)
{
    for (unsigned seed = 1; seed <= GetParam().seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const record_set set = make_records(construct(GetParam().kind, random));
        expect_every_scan_agrees(set, set.records.size(),
                                 reference_matches(set, set.records.size()));
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directories, Constructions,
    testing::Values(construction_case{"SharedFirstChange", construction::shared_first_change, 20},
                    construction_case{"CopiesOfReference", construction::copies_of_reference, 20},
                    construction_case{"RareReference", construction::rare_reference, 20},
                    construction_case{"ClassesOfTwo", construction::classes_of_two, 3},
                    construction_case{"SplitAtLastByte", construction::split_at_last_byte, 20},
                    construction_case{"Peeled", construction::peeled, 10},
                    construction_case{"Past64KiB", construction::past_64_kib, 5},
                    construction_case{"Past16MiB", construction::past_16_mib, 1},
                    construction_case{"EmptiesAndLone", construction::empties_and_lone, 20}),
    [](const testing::TestParamInfo<construction_case>& info) { return info.param.title; });

// Records of many lengths, with empty ones, lone lengths and copies, that a
// search must read through every kind of array it builds.
record_set memory_case_records()
{
    std::mt19937 random(12);
    record_set set = make_records(construct(construction::empties_and_lone, random));
    EXPECT_FALSE(reference_matches(set, set.records.size()).empty());
    return set;
}

// Without the memory for the search arrays and their passes, the search goes
// through the class ids; without that for the ids and their passes, through
// the table loop; each prints exactly the same lines, and with the scan asked
// for unless it is the table loop.
TEST(FindMatchesMemory, EachWayRunsWithinItsAllowance)
{
    const record_set set = memory_case_records();
    const std::size_t count = set.records.size();
    const std::string expected = reference_matches(set, count);
    search_arrays arrays;
    class_id_array ids;
    class_cost cost{};
    ASSERT_TRUE(build_search_arrays(set.table.data(), static_cast<std::uint32_t>(count),
                                    code_width::fit, SIZE_MAX, arrays, cost));
    ASSERT_TRUE(
        build_class_ids(set.table.data(), static_cast<std::uint32_t>(count), SIZE_MAX, ids, cost));
    const std::size_t reserve = pass_memory(count);
    ASSERT_LT(ids.bytes, arrays.bytes);
    const struct {
        const char* title;
        std::size_t allowed;
        search_path path;
    } cases[] = {
        {"nothing", 0, search_path::table_loop},
        {"less than the ids", ids.bytes - 1, search_path::table_loop},
        {"the ids, not their reserve", ids.bytes, search_path::table_loop},
        {"one byte short of the ids and their reserve", ids.bytes + reserve - 1,
         search_path::table_loop},
        {"the ids and their reserve", ids.bytes + reserve, search_path::class_ids},
        {"the arrays, not their reserve", arrays.bytes,
         arrays.bytes >= ids.bytes + reserve ? search_path::class_ids : search_path::table_loop},
        {"one byte short of the arrays and their reserve", arrays.bytes + reserve - 1,
         search_path::class_ids},
        {"the arrays and their reserve", arrays.bytes + reserve, search_path::lanes},
    };
    for (const auto& c : cases)
        for (const scan_row& row : scan_rows()) {
            if (!pair_scan_available(row.scan))
                continue;
            for (const code_width width : {code_width::fit, code_width::wide}) {
                SCOPED_TRACE(testing::Message() << c.title << ", " << row.name
                                                << (width == code_width::wide ? ", wide" : ""));
                testing::internal::CaptureStdout();
                const search_result ran =
                    find_matches_traced(set.table.data(), count, row.scan, {width, c.allowed});
                EXPECT_TRUE(same_lines(testing::internal::GetCapturedStdout(), expected));
                const search_path path =
                    row.scan == pair_scan::table_loop ? search_path::table_loop : c.path;
                EXPECT_EQ(ran.path, path);
                EXPECT_EQ(ran.scan,
                          path == search_path::table_loop ? pair_scan::table_loop : row.scan);
            }
        }
}

// Record sets that load the estimate's terms differently: the memory case's
// mix; every record a length of its own (as many groups and codes as
// records); and one length of copies and near copies (the largest work space
// for the classes).
std::vector<record_set> estimate_case_records()
{
    std::vector<record_set> sets;
    sets.push_back(memory_case_records());
    std::vector<std::string> lone;
    std::vector<std::string> one_length;
    std::mt19937 random(5);
    const std::string base = bytes_of(random, 200);
    for (std::size_t i = 0; i < 2049; ++i) {
        lone.push_back(bytes_of(random, 1 + i));
        std::string s = base;
        s[i % 3 == 0 ? 0 : i % 200] ^= static_cast<char>(1 + i % 3);
        one_length.push_back(i % 2 ? base : s);
    }
    sets.push_back(make_records(lone));
    sets.push_back(make_records(one_length));
    return sets;
}

// The bytes the arrays and the class ids count against the allowance cover
// what their builds really allocate at once, counted by the test program's
// operator new, and are not far above it; and a search allowed exactly the
// arrays' or the ids' bytes and their passes' takes no more.
TEST(FindMatchesMemory, EstimatesCoverWhatIsAllocated)
{
    for (const record_set& set : estimate_case_records()) {
        const std::size_t count = set.records.size();
        const auto n = static_cast<std::uint32_t>(count);
        SCOPED_TRACE(testing::Message() << count << " records");
        std::size_t arrays_bytes = 0;
        for (const code_width width : {code_width::fit, code_width::wide}) {
            SCOPED_TRACE(width == code_width::wide ? "wide" : "fit");
            search_arrays arrays;
            class_cost cost{};
            count_allocated_bytes();
            const bool built =
                build_search_arrays(set.table.data(), n, width, SIZE_MAX, arrays, cost);
            const std::size_t held = stop_counting_allocated_bytes();
            ASSERT_TRUE(built);
            EXPECT_LE(held, arrays.bytes) << "the arrays' estimate is short";
            EXPECT_LE(arrays.bytes, held + held / 8) << "the arrays' estimate is far above";
            if (width == code_width::fit)
                arrays_bytes = arrays.bytes;

            const std::size_t allowed = arrays.bytes + pass_memory(count);
            testing::internal::CaptureStdout();
            count_allocated_bytes();
            const search_result ran =
                find_matches_traced(set.table.data(), count, pair_scan::best, {width, allowed});
            const std::size_t search_held = stop_counting_allocated_bytes();
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(ran.path, search_path::lanes);
            EXPECT_LE(search_held, allowed) << "the search took more than it was allowed";
        }
        class_id_array ids;
        class_cost cost{};
        count_allocated_bytes();
        const bool built = build_class_ids(set.table.data(), n, SIZE_MAX, ids, cost);
        const std::size_t held = stop_counting_allocated_bytes();
        ASSERT_TRUE(built);
        EXPECT_LE(held, ids.bytes) << "the class ids' estimate is short";
        EXPECT_LE(ids.bytes, held + held / 8) << "the class ids' estimate is far above";

        const std::size_t allowed = ids.bytes + pass_memory(count);
        testing::internal::CaptureStdout();
        count_allocated_bytes();
        const search_result ran = find_matches_traced(set.table.data(), count, pair_scan::best,
                                                      {code_width::fit, allowed});
        const std::size_t search_held = stop_counting_allocated_bytes();
        testing::internal::GetCapturedStdout();
        // Where the arrays take no more than the ids, the search takes them.
        EXPECT_EQ(ran.path, arrays_bytes + pass_memory(count) <= allowed ? search_path::lanes
                                                                         : search_path::class_ids);
        EXPECT_LE(search_held, allowed) << "the search took more than it was allowed";
    }
}

// Memory that runs out, not a budget: every allocation of the search in turn
// fails, and from it on every later one too (a heap that is exhausted) or
// that one alone (a heap that had no room for one block). Whatever fails, the
// search prints exactly the table loop's lines and throws nothing: with one
// allocation of the arrays or their passes failed it goes through the class
// ids, without the names' copies it keeps to the lanes, with all allocations
// failed from the first it goes through the table loop.
TEST(FindMatchesMemory, EveryAllocationThatFailsFallsBack)
{
    const record_set set = memory_case_records();
    const std::size_t count = set.records.size();
    const std::string expected = reference_matches(set, count);
    for (const scan_row& row : scan_rows()) {
        if (!pair_scan_available(row.scan) || row.scan == pair_scan::table_loop)
            continue;
        for (const code_width width : {code_width::fit, code_width::wide}) {
            // The allocations of a search that runs out of nothing.
            testing::internal::CaptureStdout();
            fail_allocations(SIZE_MAX, true);
            const search_result whole =
                find_matches_traced(set.table.data(), count, row.scan, {width});
            const std::size_t allocations = stop_failing_allocations();
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(whole.path, search_path::lanes);
            ASSERT_GT(allocations, 5u);
            for (const bool only_one : {false, true})
                for (std::size_t first = 1; first <= allocations + 1; ++first) {
                    SCOPED_TRACE(testing::Message()
                                 << row.name << (width == code_width::wide ? ", wide" : "")
                                 << ", allocation " << first << (only_one ? " alone" : " on")
                                 << " of " << allocations << " fails");
                    testing::internal::CaptureStdout();
                    search_result ran{pair_scan::best, search_path::lanes};
                    bool threw = false;
                    fail_allocations(first, only_one);
                    try {
                        ran = find_matches_traced(set.table.data(), count, row.scan, {width});
                    } catch (...) {
                        threw = true;
                    }
                    stop_failing_allocations();
                    const std::string out = testing::internal::GetCapturedStdout();
                    ASSERT_FALSE(threw);
                    EXPECT_TRUE(same_lines(out, expected));
                    // The last allocation is the names' copies, which the
                    // search goes without.
                    const search_path path = first >= allocations ? search_path::lanes
                                             : only_one           ? search_path::class_ids
                                             : first == 1         ? search_path::table_loop
                                                                  : ran.path;
                    EXPECT_EQ(ran.path, path);
                    EXPECT_EQ(ran.scan, ran.path == search_path::table_loop ? pair_scan::table_loop
                                                                            : row.scan);
                    if (HasFailure())
                        return;
                }
        }
    }
}

// The table of scans: one row a way, named apart, best not among them; best
// is the first row that can run here; the table loop and the portable lanes
// run everywhere; a way that cannot run here is never run, and the portable
// lanes that run in its place are what the search reports.
TEST(ScanTable, BestIsTheFirstAvailableRow)
{
    std::vector<std::string> names;
    for (const scan_row& row : scan_rows()) {
        EXPECT_EQ(&scan_row_of(row.scan), &row) << row.name;
        EXPECT_NE(row.scan, pair_scan::best) << row.name;
        EXPECT_EQ(std::count(names.begin(), names.end(), row.name), 0) << row.name;
        names.push_back(row.name);
    }
    EXPECT_TRUE(pair_scan_available(pair_scan::table_loop));
    EXPECT_TRUE(pair_scan_available(pair_scan::portable));
    const record_set set = make_records({"ab", "ab"});
    pair_scan first_available = pair_scan::best;
    for (const scan_row& row : scan_rows())
        if (pair_scan_available(row.scan)) {
            first_available = row.scan;
            break;
        }
    testing::internal::CaptureStdout();
    EXPECT_EQ(find_matches_with(set.table.data(), 2, pair_scan::best), first_available);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A matches B\n");
    EXPECT_NE(first_available, pair_scan::table_loop);
    for (const scan_row& row : scan_rows()) {
        if (pair_scan_available(row.scan))
            continue;
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(find_matches_with(set.table.data(), 2, row.scan), pair_scan::portable);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "A matches B\n");
    }
}

// Each scan on its own, so that a build that lacks a scan this processor
// offers fails by name, and a processor that lacks one says so.
class ForcedScan : public testing::TestWithParam<pair_scan> {};

TEST_P(ForcedScan, AgreesWithTheTableLoop)
{
    const pair_scan scan = GetParam();
    if (pair_scan_offered(scan) && !pair_scan_built(scan))
        FAIL() << scan_name(scan) << ": this processor offers it but the build left it out";
    if (!pair_scan_offered(scan))
        GTEST_SKIP() << scan_name(scan) << ": this processor lacks its instructions";
    std::vector<std::string> contents = few_early_rest_late();
    for (const std::string& s : mixed_lengths())
        contents.push_back(s);
    const record_set set = make_records(contents);
    const std::string expected = reference_matches(set, contents.size());
    ASSERT_FALSE(expected.empty());
    for (const search_way way :
         {search_way::lanes_fit, search_way::lanes_wide, search_way::class_ids}) {
        SCOPED_TRACE(way_name(way));
        EXPECT_TRUE(
            same_lines(matches_with(set.table.data(), contents.size(), scan, way), expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, ForcedScan, testing::ValuesIn(every_scan()),
                         [](const testing::TestParamInfo<pair_scan>& info) {
                             return std::string(scan_name(info.param));
                         });

} // namespace

// Names the scan where GoogleTest prints a parameter (found beside the enum).
void PrintTo(pair_scan scan, std::ostream* os)
{
    *os << scan_name(scan);
}
