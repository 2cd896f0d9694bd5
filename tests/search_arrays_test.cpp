// The search arrays and the equality classes under them, at both lane widths:
// codes equal exactly when lengths are equal, classes (beside equal codes)
// exactly when contents are equal, classes numbered in order of their first
// records, padding no record can match, and the refinement's cost bounded by
// the bytes whatever the construction.
#include "pair_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct record_set {
    std::vector<std::string> buffers;
    std::vector<icon_record> records;
    std::vector<icon_record*> table;
};

record_set make_records(const std::vector<std::string>& contents)
{
    static char name[] = "R";
    record_set set;
    for (const std::string& c : contents)
        set.buffers.push_back(c + '\0');
    for (std::size_t i = 0; i < contents.size(); ++i)
        set.records.push_back(
            {name, reinterpret_cast<unsigned char*>(set.buffers[i].data()), contents[i].size()});
    for (icon_record& record : set.records)
        set.table.push_back(&record);
    return set;
}

// Checks every invariant of the lanes built over table.
template <typename Lane>
void expect_invariants(icon_record* const* table, std::size_t count, const search_arrays& arrays,
                       const lane_arrays<Lane>& lanes)
{
    ASSERT_EQ(lanes.codes.size(), count + block_size - 1);
    ASSERT_EQ(lanes.classes.size(), count + block_size - 1);
    std::map<std::size_t, Lane> code_of_length;
    // By length first, so that records of distinct lengths are never compared.
    std::map<std::pair<std::size_t, std::string_view>, Lane> class_of_contents;
    std::map<Lane, std::size_t> next_class_of_code;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = table[i]->length;
        const auto [at, fresh] = code_of_length.emplace(length, lanes.codes[i]);
        ASSERT_EQ(at->second, lanes.codes[i]) << "record " << i << ": one length, two codes";
        ASSERT_NE(lanes.codes[i], padding_code<Lane>) << "record " << i;
        ASSERT_EQ(arrays.groups.at(lanes.codes[i]).length, length) << "record " << i;
        const std::string_view contents(reinterpret_cast<const char*>(table[i]->data), length);
        const auto [class_at, new_contents] =
            class_of_contents.emplace(std::pair(length, contents), lanes.classes[i]);
        if (!new_contents) {
            ASSERT_EQ(class_at->second, lanes.classes[i])
                << "record " << i << ": one contents, two classes";
            continue;
        }
        // New contents: the next number of its length, never one before.
        if (length > 0) {
            std::size_t& next = next_class_of_code[lanes.codes[i]];
            ASSERT_EQ(std::size_t{lanes.classes[i]}, next)
                << "record " << i << ": classes out of order";
            ++next;
        }
    }
    // Distinct lengths, distinct codes; each group counts its classes.
    std::map<Lane, std::size_t> length_of_code;
    for (const auto& [length, code] : code_of_length)
        ASSERT_TRUE(length_of_code.emplace(code, length).second) << "code " << code;
    for (const auto& [code, classes] : next_class_of_code)
        ASSERT_EQ(arrays.groups.at(code).classes, classes) << "code " << code;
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

// Many lengths, copies and near copies, at both widths, with bytes of every
// variety and one length past 512 KiB.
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

// Around the most classes of one length that 16-bit lanes number: distinct
// three-byte records, then copies of the first and the last.
TEST(SearchArrays, ClassesAroundTheNarrowLimit)
{
    for (const std::size_t classes : {narrow_class_limit, narrow_class_limit + 1}) {
        SCOPED_TRACE(classes);
        std::vector<std::string> contents;
        for (std::size_t i = 0; i < classes; ++i)
            contents.push_back(
                {static_cast<char>(i), static_cast<char>(i >> 8), static_cast<char>(i >> 16)});
        contents.push_back(contents.front());
        contents.push_back(contents[classes - 1]);
        expect_invariants(make_records(contents), code_width::fit, classes > narrow_class_limit);
    }
}

// Constructions built against a refinement: each gives the exact classes, and
// no record is read past its length in all (the bytes compared are at most
// the group's bytes), however many levels it takes.
struct refinement_case {
    const char* title;
    std::vector<std::string> contents;
    std::uint32_t most_levels; // the refinement needs no more levels than this
};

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
    const record_set set = make_records(c.contents);
    const class_cost cost = expect_invariants(set, code_width::fit, false);
    std::uint64_t bytes = 0;
    for (const std::string& s : c.contents)
        bytes += s.size();
    EXPECT_LE(cost.bytes_compared, bytes);
    EXPECT_LE(cost.deepest_level, c.most_levels);
}

INSTANTIATE_TEST_SUITE_P(
    Constructions, ClassRefinement,
    testing::Values(
        refinement_case{"SharedFirstChange", shared_first_change(), 3},
        refinement_case{"PeeledOneALevel", peeled_one_a_level(), 8},
        refinement_case{"ClassesOfTwoSplitAtTheEnd", classes_of_two_split_at_the_end(), 3},
        refinement_case{"AllCopies", std::vector<std::string>(50, base_bytes), 1},
        refinement_case{"OneByteEach",
                        variants_of(
                            base_bytes, 766, [](std::size_t i) { return i; },
                            [](std::size_t i) { return static_cast<char>(base_bytes[i] ^ 1); }),
                        10}),
    [](const testing::TestParamInfo<refinement_case>& info) { return info.param.title; });

} // namespace
