// The search arrays and the equality classes under them, at both lane widths:
// codes equal exactly when lengths are equal, classes (beside equal codes)
// exactly when contents are equal, classes numbered in order of their first
// records, padding no record can match, and the refinement's cost bounded by
// the bytes whatever the construction.
#include "icon_classes.h"
#include "search_arrays.h"
#include "test_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Checks every invariant of the lanes built over table.
template <typename Lane>
void expect_invariants(icon_record* const* table, std::size_t count, const search_arrays& arrays,
                       const lane_arrays<Lane>& lanes)
{
    ASSERT_EQ(lanes.codes.size(), count + block_size - 1);
    ASSERT_EQ(lanes.classes.size(), count + block_size - 1);
    // By length first, so that records of distinct lengths are never compared.
    using contents_key = std::pair<std::size_t, std::string_view>;
    std::map<contents_key, std::pair<Lane, Lane>> lanes_of_contents;
    std::map<std::pair<Lane, Lane>, contents_key> contents_of_lanes;
    // Per length: the code of its first record, and how many classes so far.
    std::map<std::size_t, std::pair<Lane, std::size_t>> numbering;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = table[i]->length;
        const Lane code = lanes.codes[i];
        ASSERT_NE(code, padding_code<Lane>) << "record " << i;
        ASSERT_LT(code, arrays.code_lengths.size()) << "record " << i;
        ASSERT_EQ(arrays.code_lengths[code], length) << "record " << i << ": code of a length";
        const contents_key contents(
            length, std::string_view(reinterpret_cast<const char*>(table[i]->data), length));
        const std::pair<Lane, Lane> entries(code, lanes.classes[i]);
        const auto [at, new_contents] = lanes_of_contents.emplace(contents, entries);
        if (!new_contents) {
            ASSERT_EQ(at->second, entries) << "record " << i << ": one contents, two classes";
            continue;
        }
        if (length == 0)
            continue;
        const auto [other, new_entries] = contents_of_lanes.emplace(entries, contents);
        ASSERT_TRUE(new_entries) << "record " << i << ": two contents, one class";
        // New contents: the next number of its length, never one before.
        auto [numbered, first_of_length] = numbering.emplace(length, std::pair(code, 0));
        std::pair<Lane, std::size_t>& next = numbered->second;
        ASSERT_EQ(std::size_t(code - next.first) * classes_per_code + lanes.classes[i], next.second)
            << "record " << i << ": classes out of order";
        ++next.second;
    }
    for (const length_group& group : arrays.groups) {
        if (group.length > 0) {
            ASSERT_EQ(group.classes, numbering.at(group.length).second) << group.length;
        }
    }
    for (std::size_t i = count; i < lanes.codes.size(); ++i)
        ASSERT_EQ(lanes.codes[i], padding_code<Lane>) << "padding " << i - count;
}

class_cost expect_invariants(const record_set& set, code_width width, bool wide_expected)
{
    search_arrays arrays;
    class_cost cost{};
    EXPECT_TRUE(build_search_arrays(set.table.data(), static_cast<std::uint32_t>(set.table.size()),
                                    width, SIZE_MAX, arrays, cost));
    EXPECT_EQ(arrays.wide, wide_expected);
    if (arrays.wide)
        expect_invariants(set.table.data(), set.table.size(), arrays, arrays.lanes32);
    else
        expect_invariants(set.table.data(), set.table.size(), arrays, arrays.lanes16);
    return cost;
}

std::string random_bytes(std::mt19937& random, std::size_t length, unsigned variety)
{
    std::string s(length, '\0');
    for (char& c : s)
        c = static_cast<char>(variety == 2 ? (random() % 2 ? 0xFF : 0x00) : random() % variety);
    return s;
}

// Many lengths, copies and near copies, at both widths, with bytes of two,
// three and 256 values (so that a split at an offset makes two subclasses,
// three or up to 256), and one length past 512 KiB, whose comparisons run
// over thousands of chunks.
TEST(SearchArrays, EqualCodesExactlyForEqualLengthsAndEqualClassesForEqualContents)
{
    std::mt19937 random(3);
    for (const unsigned variety : {2u, 3u, 256u}) {
        std::vector<std::string> contents;
        for (int i = 0; i < 400; ++i) {
            if (i > 0 && i % 5 == 0) {
                std::string copy = contents[random() % contents.size()];
                if (i % 3 == 0 && !copy.empty())
                    copy[random() % copy.size()] ^= 0x10;
                contents.push_back(copy);
                continue;
            }
            const std::size_t lengths[] = {0, 1, 2, 17, 766, 1150};
            contents.push_back(random_bytes(random, lengths[random() % 6], variety));
        }
        const std::string big = random_bytes(random, (std::size_t{512} << 10) + 3, variety);
        for (int i = 0; i < 3; ++i)
            contents.push_back(big);
        contents.back()[1] ^= 1;
        const record_set set = make_records(contents);
        SCOPED_TRACE(variety);
        expect_invariants(set, code_width::fit, false);
        expect_invariants(set, code_width::wide, true);
    }
}

// Around the most lengths that 16-bit codes hold: record i has length i + 1.
TEST(SearchArrays, CodesAroundTheNarrowLimit)
{
    const std::size_t most = narrow_code_limit + 2;
    static const std::string bytes(most, 'q');
    std::vector<icon_record> records(most);
    std::vector<icon_record*> table(most);
    static char name[] = "R";
    for (std::size_t i = 0; i < most; ++i) {
        records[i] = {name, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                      i + 1};
        table[i] = &records[i];
    }
    for (const std::size_t lengths : {narrow_code_limit, narrow_code_limit + 1, most}) {
        SCOPED_TRACE(lengths);
        // Copies of the first and the last length after the distinct ones.
        std::vector<icon_record*> listed(table.begin(), table.begin() + static_cast<long>(lengths));
        listed.push_back(table.front());
        listed.push_back(table[lengths - 1]);
        search_arrays arrays;
        class_cost cost{};
        ASSERT_TRUE(build_search_arrays(listed.data(), static_cast<std::uint32_t>(listed.size()),
                                        code_width::fit, SIZE_MAX, arrays, cost));
        ASSERT_EQ(arrays.wide, lengths > narrow_code_limit);
        ASSERT_EQ(arrays.groups.size(), lengths);
        if (arrays.wide)
            expect_invariants(listed.data(), listed.size(), arrays, arrays.lanes32);
        else
            expect_invariants(listed.data(), listed.size(), arrays, arrays.lanes16);
    }
}

// Around the classes of one length that one code takes: distinct three-byte
// records, then copies of the first and the last. Past them, a second code,
// and the lanes stay narrow.
TEST(SearchArrays, ClassesAroundACodesRun)
{
    for (const std::size_t classes : {classes_per_code, classes_per_code + 1}) {
        SCOPED_TRACE(classes);
        std::vector<std::string> contents;
        for (std::size_t i = 0; i < classes; ++i)
            contents.push_back(
                {static_cast<char>(i), static_cast<char>(i >> 8), static_cast<char>(i >> 16)});
        contents.push_back(contents.front());
        contents.push_back(contents[classes - 1]);
        const record_set set = make_records(contents);
        search_arrays arrays;
        class_cost cost{};
        ASSERT_TRUE(build_search_arrays(set.table.data(),
                                        static_cast<std::uint32_t>(set.table.size()),
                                        code_width::fit, SIZE_MAX, arrays, cost));
        ASSERT_FALSE(arrays.wide);
        EXPECT_EQ(arrays.code_lengths.size(), classes > classes_per_code ? 2u : 1u);
        expect_invariants(set.table.data(), set.table.size(), arrays, arrays.lanes16);
        expect_invariants(set, code_width::wide, true);
    }
}

// Constructions built against a refinement: each gives the exact classes, and
// no record is read past its length in all (the bytes compared are at most
// the group's bytes), however many levels it takes.
// The contents are shared, not copied: GoogleTest copies each case several
// times in every run of the test program, before any filter, and ctest runs
// the program once a case.
struct refinement_case {
    const char* title;
    std::shared_ptr<const std::vector<std::string>> contents;
    std::uint32_t most_levels; // the refinement needs no more levels than this
};

std::shared_ptr<const std::vector<std::string>> shared(std::vector<std::string> contents)
{
    return std::make_shared<const std::vector<std::string>>(std::move(contents));
}

void PrintTo(const refinement_case& c, std::ostream* os)
{
    *os << c.title;
}

std::vector<std::string> variants_of(const std::string& base, std::size_t count,
                                     std::size_t (*place)(std::size_t), char (*byte)(std::size_t))
{
    std::vector<std::string> set;
    for (std::size_t i = 0; i < count; ++i) {
        std::string s = base;
        s[place(i)] = byte(i);
        set.push_back(s);
    }
    return set;
}

const std::string base_bytes = [] {
    std::mt19937 random(7);
    return random_bytes(random, 766, 256);
}();

// Every record first differs from the first at one shared place, each by a
// byte of its own (at most 255 of them), then once more at a place of its own.
std::vector<std::string> shared_first_change()
{
    std::vector<std::string> set{base_bytes};
    for (std::size_t i = 1; i < 600; ++i) {
        std::string s = base_bytes;
        s[200] = static_cast<char>(base_bytes[200] ^ (1 + i % 255));
        s[300 + i % 466] ^= 0x40;
        set.push_back(s);
    }
    return set;
}

// Record i holds i bytes changed from the start: a reference taken from an
// end of the class peels off one record a level, the middle one half of them.
std::vector<std::string> peeled_one_a_level()
{
    std::vector<std::string> set;
    for (std::size_t i = 0; i < 200; ++i) {
        std::string s = base_bytes.substr(0, 300);
        for (std::size_t b = 0; b < i; ++b)
            s[b] = static_cast<char>(s[b] ^ 0x11);
        set.push_back(s);
    }
    return set;
}

// Pairs of copies, all differing only in their last two bytes.
std::vector<std::string> classes_of_two_split_at_the_end()
{
    std::vector<std::string> set;
    for (std::size_t i = 0; i < 3000; ++i) {
        std::string s = base_bytes;
        s[764] = static_cast<char>(i / 2);
        s[765] = static_cast<char>(i / 2 >> 8);
        set.push_back(s);
    }
    return set;
}

class ClassRefinement : public testing::TestWithParam<refinement_case> {};

TEST_P(ClassRefinement, ExactClassesWithinTheGroupsBytes)
{
    const refinement_case& c = GetParam();
    const record_set set = make_records(*c.contents);
    const class_cost cost = expect_invariants(set, code_width::fit, false);
    std::uint64_t bytes = 0;
    for (const std::string& s : *c.contents)
        bytes += s.size();
    EXPECT_LE(cost.bytes_compared, bytes);
    EXPECT_LE(cost.deepest_level, c.most_levels);
}

INSTANTIATE_TEST_SUITE_P(
    Constructions, ClassRefinement,
    testing::Values(
        refinement_case{"SharedFirstChange", shared(shared_first_change()), 3},
        refinement_case{"PeeledOneALevel", shared(peeled_one_a_level()), 8},
        refinement_case{"ClassesOfTwoSplitAtTheEnd", shared(classes_of_two_split_at_the_end()), 3},
        refinement_case{"AllCopies", shared(std::vector<std::string>(50, base_bytes)), 1},
        refinement_case{"OneByteEach",
                        shared(variants_of(
                            base_bytes, 766, [](std::size_t i) { return i; },
                            [](std::size_t i) { return static_cast<char>(base_bytes[i] ^ 1); })),
                        10}),
    [](const testing::TestParamInfo<refinement_case>& info) { return info.param.title; });

// find_classes on one group, with and without counting keys by offset: first[m] is the first record
// of m's class, and members holds every record once, each class's members together and in listing
// order.
TEST_P(ClassRefinement, MembersStayAPermutationOfTheRecords)
{
    const std::vector<std::string>& contents = *GetParam().contents;
    const auto count = static_cast<std::uint32_t>(contents.size());
    std::vector<const unsigned char*> data;
    for (const std::string& s : contents)
        data.push_back(reinterpret_cast<const unsigned char*>(s.data()));
    std::map<std::string_view, std::uint32_t> first_of_contents;
    for (std::uint32_t i = 0; i < count; ++i)
        first_of_contents.emplace(contents[i], i);
    const length_group group{contents.front().size(), count, 0, 0};
    for (const key_order order : {key_order::counted, key_order::sorted}) {
        SCOPED_TRACE(order == key_order::counted ? "counting keys" : "sorting keys");
        std::vector<std::uint32_t> members(count);
        for (std::uint32_t i = 0; i < count; ++i)
            members[i] = i;
        std::vector<std::uint32_t> first(count, no_record);
        class_cost cost{};
        find_classes({&group, 1}, data.data(), members.data(), first.data(), order, cost);
        std::vector<bool> seen(count);
        for (std::uint32_t p = 0; p < count; ++p) {
            const std::uint32_t m = members[p];
            ASSERT_LT(m, count) << "place " << p;
            ASSERT_FALSE(seen[m]) << "record " << m << " twice";
            seen[m] = true;
            ASSERT_EQ(first[m], first_of_contents.at(contents[m])) << "record " << m;
            // A class starts at its first record, and goes on in listing order.
            if (p == 0 || first[members[p - 1]] != first[m])
                ASSERT_EQ(m, first[m]) << "place " << p << ": a class not together";
            else
                ASSERT_GT(m, members[p - 1]) << "place " << p;
        }
    }
}

// The smallest set that loses members: five records, the reference's class
// of two amid records that differ from it.
TEST(ClassRefinementMembers, FiveRecords)
{
    const std::string contents[] = {"ab", "xb", "ab", "ac", "xb"};
    const unsigned char* data[5];
    for (int i = 0; i < 5; ++i)
        data[i] = reinterpret_cast<const unsigned char*>(contents[i].data());
    const length_group group{2, 5, 0, 0};
    std::uint32_t members[] = {0, 1, 2, 3, 4};
    std::uint32_t first[5];
    class_cost cost{};
    find_classes({&group, 1}, data, members, first, key_order::counted, cost);
    EXPECT_EQ(std::vector<std::uint32_t>(first, first + 5),
              (std::vector<std::uint32_t>{0, 1, 0, 3, 1}));
    std::vector<std::uint32_t> sorted(members, members + 5);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

} // namespace
