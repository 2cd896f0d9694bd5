// The search arrays' invariants, at both code widths: codes equal exactly
// when lengths are equal, probes equal for equal contents, padding no record
// can match, and probes that split records of low-variety bytes.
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

// Checks every invariant of arrays built over table.
template <typename Lane>
void expect_invariants(icon_record* const* table, std::size_t count, const search_arrays& arrays,
                       const lane_arrays<Lane>& lanes)
{
    ASSERT_EQ(lanes.codes.size(), count + block_size - 1);
    ASSERT_EQ(lanes.probes.size(), count + block_size - 1);
    std::map<std::size_t, Lane> code_of_length;
    // By length first, so that records of distinct lengths are never compared.
    std::map<std::pair<std::size_t, std::string_view>, Lane> probe_of_contents;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = table[i]->length;
        const auto [at, fresh] = code_of_length.emplace(length, lanes.codes[i]);
        ASSERT_EQ(at->second, lanes.codes[i]) << "record " << i << ": one length, two codes";
        ASSERT_NE(lanes.codes[i], padding_code<Lane>) << "record " << i;
        ASSERT_EQ(arrays.groups.at(lanes.codes[i]).length, length) << "record " << i;
        const std::string_view contents(reinterpret_cast<const char*>(table[i]->data), length);
        const auto [probe_at, new_contents] =
            probe_of_contents.emplace(std::pair(length, contents), lanes.probes[i]);
        ASSERT_EQ(probe_at->second, lanes.probes[i])
            << "record " << i << ": one contents, two probes";
    }
    // Distinct lengths, distinct codes.
    std::map<Lane, std::size_t> length_of_code;
    for (const auto& [length, code] : code_of_length)
        ASSERT_TRUE(length_of_code.emplace(code, length).second) << "code " << code;
    for (std::size_t i = count; i < lanes.codes.size(); ++i)
        ASSERT_EQ(lanes.codes[i], padding_code<Lane>) << "padding " << i - count;
}

void expect_invariants(const record_set& set, code_width width, bool wide_expected)
{
    search_arrays arrays;
    ASSERT_TRUE(build_search_arrays(set.table.data(), static_cast<std::uint32_t>(set.table.size()),
                                    width, arrays));
    ASSERT_EQ(arrays.wide, wide_expected);
    if (arrays.wide)
        expect_invariants(set.table.data(), set.table.size(), arrays, arrays.lanes32);
    else
        expect_invariants(set.table.data(), set.table.size(), arrays, arrays.lanes16);
    for (const probe_set& probes : arrays.probe_sets) {
        ASSERT_GE(probes.used, 1u);
        ASSERT_LE(probes.used, arrays.wide ? 32u : 16u);
    }
}

std::string random_bytes(std::mt19937& random, std::size_t length, unsigned variety)
{
    std::string s(length, '\0');
    for (char& c : s)
        c = static_cast<char>(variety == 2 ? (random() % 2 ? 0xFF : 0x00) : random() % variety);
    return s;
}

// Many lengths, copies and near copies, at both widths, with bytes of every
// variety and one length past the analysed one.
TEST(SearchArrays, EqualCodesExactlyForEqualLengthsAndEqualProbesForEqualContents)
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
        ASSERT_TRUE(build_search_arrays(listed.data(), static_cast<std::uint32_t>(listed.size()),
                                        code_width::fit, arrays));
        ASSERT_EQ(arrays.wide, lengths > narrow_code_limit);
        ASSERT_EQ(arrays.groups.size(), lengths);
        if (arrays.wide)
            expect_invariants(listed.data(), listed.size(), arrays, arrays.lanes32);
        else
            expect_invariants(listed.data(), listed.size(), arrays, arrays.lanes16);
    }
}

// Distinct icons of one length whose bytes after a shared header are all 0x00
// or 0xFF: few pairs may share a probe word (with two probe bytes, a quarter
// of them did).
TEST(SearchArrays, ProbesSplitLowVarietyBytes)
{
    std::mt19937 random(5);
    const std::string header = random_bytes(random, 62, 256);
    std::vector<std::string> contents;
    for (int i = 0; i < 600; ++i)
        contents.push_back(header + random_bytes(random, 704, 2));
    const record_set set = make_records(contents);
    for (const code_width width : {code_width::fit, code_width::wide}) {
        search_arrays arrays;
        ASSERT_TRUE(build_search_arrays(
            set.table.data(), static_cast<std::uint32_t>(set.table.size()), width, arrays));
        std::size_t same_probe = 0;
        std::size_t pairs = 0;
        for (std::size_t j = 0; j < contents.size(); ++j)
            for (std::size_t k = j + 1; k < contents.size(); ++k, ++pairs)
                same_probe += arrays.wide ? arrays.lanes32.probes[j] == arrays.lanes32.probes[k]
                                          : arrays.lanes16.probes[j] == arrays.lanes16.probes[k];
        // 16 independent bits: one pair in 65,536 on average.
        EXPECT_LT(same_probe, pairs / 1000) << same_probe << " of " << pairs << " pairs";
    }
}

} // namespace
