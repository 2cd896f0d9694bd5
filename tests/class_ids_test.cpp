// The class ids that the pair search's scans read: equal ids exactly for
// equal lengths and contents, numbered in order of first records, padding
// no record can match; the equality classes under them found in place within
// the frames reserved for them, and the refinement's cost bounded by the
// bytes and its depth by the constructions' levels.
#include "byte_comparisons.h"
#include "class_ids.h"
#include "icon_classes.h"
#include "record_sets.h"
#include "test_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using test_cases::PrintTo;

struct id_case {
    const char* title;
    std::vector<std::string> contents;
};

void PrintTo(const id_case& c, std::ostream* os)
{
    *os << c.title;
}

// Many lengths (empty ones among them), copies and near copies, in bytes of
// two values, three or any.
std::vector<std::string> mixed(unsigned variety)
{
    std::mt19937 random(variety);
    std::vector<std::string> contents;
    for (int i = 0; i < 600; ++i) {
        if (i > 0 && i % 4 == 0) {
            std::string copy = contents[random() % contents.size()];
            if (i % 3 == 0 && !copy.empty())
                copy[random() % copy.size()] ^= 0x10;
            contents.push_back(copy);
            continue;
        }
        const std::size_t lengths[] = {0, 1, 2, 3, 8, 17, 766};
        contents.push_back(random_bytes(random, lengths[random() % 7], variety));
    }
    return contents;
}

// Every string of bits of one length, as bytes 0 and 1, then copies: each
// split leaves subclasses that agree one byte further, so the descent goes as
// deep as the length.
std::vector<std::string> every_bit_string(std::size_t length)
{
    std::vector<std::string> contents;
    for (std::size_t v = 0; v < (std::size_t{1} << length); ++v) {
        std::string s(length, '\0');
        for (std::size_t b = 0; b < length; ++b)
            s[b] = static_cast<char>(v >> (length - 1 - b) & 1);
        contents.push_back(s);
    }
    for (std::size_t i = 0; i < 64; ++i)
        contents.push_back(contents[(i * 977) % contents.size()]);
    return contents;
}

// The shape, scaled down: three-byte records, all distinct but a few
// copies, between two alike of four bytes.
std::vector<std::string> three_bytes_between_fours(std::size_t count)
{
    std::vector<std::string> contents{std::string(4, '\xff')};
    for (std::size_t i = 1; i + 1 < count; ++i)
        contents.push_back(i % 97 == 50
                               ? contents[i / 2]
                               : std::string{static_cast<char>(i), static_cast<char>(i >> 8),
                                             static_cast<char>(i >> 16)});
    contents.push_back(contents.front());
    return contents;
}

// Record i with its first i bytes changed; copies of a long record that part
// only at its end; a long record split at every offset.
std::vector<std::string> peeled_and_late()
{
    std::mt19937 random(9);
    const std::string base = random_bytes(random, 300, 256);
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < 200; ++i) {
        std::string s = base;
        for (std::size_t b = 0; b < i; ++b)
            s[b] = static_cast<char>(s[b] ^ 0x11);
        contents.push_back(s);
    }
    const std::string late = random_bytes(random, 4000, 256);
    for (std::size_t i = 0; i < 300; ++i) {
        std::string s = late;
        s[i % 2 == 0 ? 3999 : i * 13 % 4000] ^= static_cast<char>(1 + i % 3);
        contents.push_back(s);
    }
    return contents;
}

class ClassIds : public testing::TestWithParam<id_case> {};

// Checks every invariant of the ids built over contents: each id stands for
// one length and contents and each such for one id; ids come in order of
// their first records; the empty records share empty_id; padding follows;
// no record is read past its length in all.
void expect_invariants(const std::vector<std::string>& contents)
{
    const record_set set = make_records(contents);
    const auto n = static_cast<std::uint32_t>(contents.size());
    class_id_array ids;
    count_byte_comparisons();
    const bool built = build_class_ids(set.table.data(), n, SIZE_MAX, ids);
    const byte_comparisons read = stop_counting_byte_comparisons();
    ASSERT_TRUE(built);
    ASSERT_EQ(ids.high.size(), n + block_size - 1);
    ASSERT_EQ(ids.low.size(), n + block_size - 1);
    // By length first: contents of different lengths never meet.
    using contents_key = std::pair<std::size_t, std::string_view>;
    std::map<contents_key, std::uint32_t> id_of_contents;
    std::map<std::uint32_t, contents_key> contents_of_id;
    std::uint32_t next_id = 0;
    bool any_empty = false;
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes += contents[i].size();
        const std::uint32_t id = class_id(ids, i);
        ASSERT_NE(id, padding_id) << "record " << i;
        const contents_key key(contents[i].size(), contents[i]);
        const auto [at, new_contents] = id_of_contents.emplace(key, id);
        if (!new_contents) {
            ASSERT_EQ(at->second, id) << "record " << i << ": one contents, two ids";
            continue;
        }
        ASSERT_EQ(id, next_id++) << "record " << i << ": ids out of order";
        ASSERT_TRUE(contents_of_id.emplace(id, key).second)
            << "record " << i << ": two contents, one id";
        if (contents[i].empty()) {
            any_empty = true;
            EXPECT_EQ(ids.empty_id, id);
        }
    }
    if (!any_empty) {
        EXPECT_EQ(ids.empty_id, padding_id);
    }
    for (std::size_t i = n; i < ids.high.size(); ++i)
        ASSERT_EQ(class_id(ids, i), padding_id) << "padding " << i - n;
    EXPECT_LE(read.bytes_read, bytes);
}

TEST_P(ClassIds, EqualIdsExactlyForEqualContents)
{
    expect_invariants(GetParam().contents);
}

// One group's classes found in place: first[m] is the first record of m's
// class, the members a permutation with each class together, the slots of
// records outside the group untouched, and no more frames than reserved (a
// frames vector that grew would have allocated).
TEST_P(ClassIds, FoundInPlaceWithinTheirFrames)
{
    const std::vector<std::string>& contents = GetParam().contents;
    const record_set set = make_records(contents);
    std::map<std::size_t, std::vector<std::uint32_t>> groups;
    for (std::uint32_t i = 0; i < contents.size(); ++i)
        groups[contents[i].size()].push_back(i);
    std::map<std::string_view, std::uint32_t> first_of_contents;
    for (std::uint32_t i = 0; i < contents.size(); ++i)
        first_of_contents.emplace(contents[i], i);
    for (auto& [length, members] : groups) {
        if (length == 0 || members.size() < 2)
            continue;
        SCOPED_TRACE(testing::Message() << "length " << length);
        const auto count = static_cast<std::uint32_t>(members.size());
        std::vector<std::uint32_t> slot(contents.size(), no_record);
        std::vector<refine_frame> frames;
        frames.reserve(in_place_frames(count, length));
        const std::size_t capacity = frames.capacity();
        const refine_frame* const room = frames.data();
        count_byte_comparisons();
        find_classes_in_place(set.table.data(), length, members.data(), count, slot.data(), frames);
        const byte_comparisons read = stop_counting_byte_comparisons();
        EXPECT_EQ(frames.capacity(), capacity) << "more frames than in_place_frames";
        EXPECT_EQ(frames.data(), room) << "more frames than in_place_frames";
        EXPECT_LE(read.bytes_read, std::uint64_t{count} * length);
        std::vector<bool> seen(contents.size());
        for (std::uint32_t p = 0; p < count; ++p) {
            const std::uint32_t m = members[p];
            ASSERT_EQ(contents[m].size(), length) << "place " << p;
            ASSERT_FALSE(seen[m]) << "record " << m << " twice";
            seen[m] = true;
            ASSERT_EQ(slot[m], first_of_contents.at(contents[m])) << "record " << m;
            // A class, once left, never comes back.
            if (p > 0 && slot[members[p - 1]] != slot[m]) {
                for (std::uint32_t q = 0; q + 1 < p; ++q)
                    ASSERT_NE(slot[members[q]], slot[m]) << "place " << p << ": a class apart";
            }
        }
        for (std::uint32_t i = 0; i < contents.size(); ++i) {
            if (!seen[i]) {
                ASSERT_EQ(slot[i], no_record) << "record " << i << ", not a member, written";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ClassIds,
    testing::Values(id_case{"MixedTwoValues", mixed(2)}, id_case{"MixedThreeValues", mixed(3)},
                    id_case{"MixedAnyValue", mixed(256)},
                    id_case{"EveryBitStringOf12", every_bit_string(12)},
                    id_case{"ThreeBytesBetweenFours", three_bytes_between_fours(5000)},
                    id_case{"PeeledAndLate", peeled_and_late()},
                    id_case{"AllCopies", std::vector<std::string>(50, "same")},
                    // As deep as the records are many: the middle record
                    // differs first, the other two after it.
                    id_case{"DeepAsTheCount", {"baa", "aaa", "bab", "xy", "xz"}},
                    id_case{"AllEmpty", std::vector<std::string>(5, "")}, id_case{"One", {"x"}},
                    // The refinement's constructions (record_sets.h).
                    id_case{"SharedFirstChange",
                            make_set(record_set_kind::own_byte_at_shared_place, 7)},
                    id_case{"PeeledOneALevel", make_set(record_set_kind::peeled_one_a_level, 7)},
                    id_case{"ClassesOfTwoSplitAtTheEnd",
                            make_set(record_set_kind::classes_of_two_split_at_the_end, 7)},
                    id_case{"OneByteEach", make_set(record_set_kind::one_byte_each, 7)}),
    [](const testing::TestParamInfo<id_case>& info) { return info.param.title; });

// The bytes the build counts are each record's first_of, and beside it a
// member a record and a frame a level of the deepest descent or the ids,
// nothing more; an allowance one byte short of them builds nothing.
TEST(ClassIdsMemory, TheIdsMembersAndFramesAlone)
{
    for (const std::vector<std::string>& contents :
         {three_bytes_between_fours(5000), every_bit_string(12), mixed(256)}) {
        const record_set set = make_records(contents);
        const auto n = static_cast<std::uint32_t>(contents.size());
        std::size_t longest = 0;
        for (const std::string& s : contents)
            longest = std::max(longest, s.size());
        SCOPED_TRACE(testing::Message() << n << " records up to " << longest << " bytes");
        class_id_array ids;
        ASSERT_TRUE(build_class_ids(set.table.data(), n, SIZE_MAX, ids));
        EXPECT_LE(ids.bytes,
                  n * sizeof(std::uint32_t) +
                      std::max(class_ids_bytes(n),
                               n * sizeof(std::uint32_t) +
                                   std::min<std::size_t>(n, longest) * sizeof(refine_frame)));
        class_id_array short_ids;
        EXPECT_FALSE(build_class_ids(set.table.data(), n, ids.bytes - 1, short_ids));
        EXPECT_TRUE(build_class_ids(set.table.data(), n, ids.bytes, short_ids));
    }
}

// Many lengths, copies and near copies, with bytes of two, three and 256
// values (so that a split at an offset makes two subclasses, three or up to
// 256), and one length past 512 KiB, whose comparisons run over thousands of
// chunks.
TEST(ClassIdsSets, LengthsAndCopies)
{
    std::mt19937 random(3);
    for (const unsigned variety : {2u, 3u, 256u}) {
        SCOPED_TRACE(variety);
        expect_invariants(lengths_and_copies_set(random, variety));
    }
}

// Around the ids a high half of 0 holds: distinct three-byte records, then
// copies of the first and the last. Past them, the high half carries.
TEST(ClassIdsSets, AroundTheHighHalf)
{
    constexpr std::size_t low_ids = std::size_t{1} << 16;
    for (const std::size_t classes : {low_ids - 1, low_ids, low_ids + 1}) {
        SCOPED_TRACE(classes);
        std::vector<std::string> contents = distinct_three_byte_records(classes);
        contents.push_back(contents.front());
        contents.push_back(contents[classes - 1]);
        expect_invariants(contents);
    }
}

// The seed the refinement's constructions (record_sets.h) are made from: the
// level bounds below are those of its sets, within two of the log2 of their
// records where the middle reference halves a class a level, far below the
// records themselves where a reference from an end peels one off a level.
constexpr unsigned refinement_seed = 7;

// Constructions built against a refinement: each gives the exact classes, no
// record is read past its length in all (the bytes compared are at most the
// group's bytes), and none is compared more often than the levels the
// middle reference needs: one taken from an end would peel off a record a
// level.
struct refinement_case {
    const char* title;
    record_set_kind kind;
    std::uint32_t most_levels; // no member goes through more comparisons than this
};

class ClassRefinement : public testing::TestWithParam<refinement_case> {};

TEST_P(ClassRefinement, ExactClassesWithinTheGroupsBytes)
{
    const refinement_case& c = GetParam();
    const std::vector<std::string> contents = make_set(c.kind, refinement_seed);
    expect_invariants(contents);
    const record_set set = make_records(contents);
    class_id_array ids;
    count_byte_comparisons();
    const bool built = build_class_ids(set.table.data(),
                                       static_cast<std::uint32_t>(contents.size()), SIZE_MAX, ids);
    const byte_comparisons read = stop_counting_byte_comparisons();
    ASSERT_TRUE(built);
    EXPECT_LE(read.most_calls, c.most_levels);
}

INSTANTIATE_TEST_SUITE_P(
    Constructions, ClassRefinement,
    testing::Values(refinement_case{"SharedFirstChange", record_set_kind::own_byte_at_shared_place,
                                    3},
                    refinement_case{"PeeledOneALevel", record_set_kind::peeled_one_a_level, 10},
                    refinement_case{"ClassesOfTwoSplitAtTheEnd",
                                    record_set_kind::classes_of_two_split_at_the_end, 3},
                    refinement_case{"AllCopies", record_set_kind::all_copies, 1},
                    refinement_case{"OneByteEach", record_set_kind::one_byte_each, 12}),
    case_title<refinement_case>);

// The smallest set that loses members: five records, the reference's class
// of two amid records that differ from it.
TEST(ClassRefinementMembers, FiveRecords)
{
    const record_set set = make_records({"ab", "xb", "ab", "ac", "xb"});
    std::uint32_t members[] = {0, 1, 2, 3, 4};
    std::uint32_t first[5];
    std::vector<refine_frame> frames;
    frames.reserve(in_place_frames(5, 2));
    find_classes_in_place(set.table.data(), 2, members, 5, first, frames);
    EXPECT_EQ(std::vector<std::uint32_t>(first, first + 5),
              (std::vector<std::uint32_t>{0, 1, 0, 3, 1}));
    std::vector<std::uint32_t> sorted(members, members + 5);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

} // namespace
