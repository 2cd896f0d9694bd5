#include "icomatch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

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
    std::vector<std::string> names;
    std::vector<std::string> buffers;
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
        names.emplace_back(1, static_cast<char>('A' + i));
        buffers.push_back(c.contents[i] + '\0');
    }
    std::vector<icon_record> records;
    for (std::size_t i = 0; i < c.contents.size(); ++i)
        records.push_back({names[i].data(), reinterpret_cast<unsigned char*>(buffers[i].data()),
                           c.contents[i].size()});
    std::vector<icon_record*> table;
    for (icon_record& record : records)
        table.push_back(&record);

    testing::internal::CaptureStdout();
    find_matches(table.data(), c.record_count);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected_out);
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

} // namespace
