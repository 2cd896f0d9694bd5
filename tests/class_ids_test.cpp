// The class ids, the pair search's way under memory pressure: equal ids
// exactly for equal lengths and contents, numbered in order of first records,
// found in place within the frames reserved for them and within the bytes of
// the records compared.
#include "icon_classes.h"
#include "record_sets.h"
#include "search_arrays.h"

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

// Each id stands for one length and contents and each such for one id; ids
// come in order of their first records; the empty records share empty_id;
// padding follows; no record is read past its length in all.
TEST_P(ClassIds, EqualIdsExactlyForEqualContents)
{
    const std::vector<std::string>& contents = GetParam().contents;
    const record_set set = make_records(contents);
    const auto n = static_cast<std::uint32_t>(contents.size());
    class_id_array ids;
    class_cost cost{};
    ASSERT_TRUE(build_class_ids(set.table.data(), n, SIZE_MAX, ids, cost));
    ASSERT_EQ(ids.ids.size(), n + block_size - 1);
    std::map<std::string_view, std::uint32_t> id_of_contents;
    std::map<std::uint32_t, std::string_view> contents_of_id;
    std::uint32_t next_id = 0;
    bool any_empty = false;
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes += contents[i].size();
        const std::uint32_t id = ids.ids[i];
        ASSERT_NE(id, padding_code<std::uint32_t>) << "record " << i;
        const auto [at, new_contents] = id_of_contents.emplace(contents[i], id);
        if (!new_contents) {
            ASSERT_EQ(at->second, id) << "record " << i << ": one contents, two ids";
            continue;
        }
        ASSERT_EQ(id, next_id++) << "record " << i << ": ids out of order";
        ASSERT_TRUE(contents_of_id.emplace(id, contents[i]).second)
            << "record " << i << ": two contents, one id";
        if (contents[i].empty()) {
            any_empty = true;
            EXPECT_EQ(ids.empty_id, id);
        }
    }
    if (!any_empty) {
        EXPECT_EQ(ids.empty_id, padding_code<std::uint32_t>);
    }
    for (std::size_t i = n; i < ids.ids.size(); ++i)
        ASSERT_EQ(ids.ids[i], padding_code<std::uint32_t>) << "padding " << i - n;
    EXPECT_LE(cost.bytes_compared, bytes);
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
        class_cost cost{};
        find_classes_in_place(set.table.data(), length, members.data(), count, slot.data(), frames,
                              cost);
        EXPECT_EQ(frames.capacity(), capacity) << "more frames than in_place_frames";
        EXPECT_EQ(frames.data(), room) << "more frames than in_place_frames";
        EXPECT_LE(cost.bytes_compared, std::uint64_t{count} * length);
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
                    id_case{"AllEmpty", std::vector<std::string>(5, "")}, id_case{"One", {"x"}}),
    [](const testing::TestParamInfo<id_case>& info) { return info.param.title; });

// The bytes the build counts are the ids, a member a record and a frame a
// level of the deepest descent, nothing more; an allowance one byte short of
// them builds nothing.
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
        class_cost cost{};
        ASSERT_TRUE(build_class_ids(set.table.data(), n, SIZE_MAX, ids, cost));
        EXPECT_LE(ids.bytes, class_ids_bytes(n) + n * sizeof(std::uint32_t) +
                                 std::min<std::size_t>(n, longest) * sizeof(refine_frame));
        class_id_array short_ids;
        EXPECT_FALSE(build_class_ids(set.table.data(), n, ids.bytes - 1, short_ids, cost));
        EXPECT_TRUE(build_class_ids(set.table.data(), n, ids.bytes, short_ids, cost));
    }
}

} // namespace
