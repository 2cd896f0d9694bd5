// The search arrays: a length code and a class number per record, beside the
// table, so that the scans read four or eight bytes per record instead of
// reaching into each record, and a hit is a match.
#include "pair_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Each record lies in its own cache line, most in another page: loops that
// read every record fetch the ones this far ahead while they work.
constexpr std::uint32_t records_ahead = 16;

std::size_t length_slot_count(std::uint32_t record_count)
{
    std::size_t slot_count = 16;
    while (slot_count < 2 * std::size_t{record_count})
        slot_count *= 2;
    return slot_count;
}

// Sorts records into length groups, in order of each length's first record:
// code[i] is record i's group, data[i] its bytes. The lengths are looked up in an open-addressed
// table: only lengths are hashed, never contents.
void group_by_length(icon_record* const* icon_table, std::uint32_t record_count,
                     std::vector<length_group>& groups, std::vector<std::uint32_t>& code,
                     std::vector<const unsigned char*>& data)
{
    const std::size_t slot_count = length_slot_count(record_count);
    std::vector<std::uint32_t> slots(slot_count, no_record);
    for (std::uint32_t i = 0; i < record_count; ++i) {
        if (i + records_ahead < record_count)
            __builtin_prefetch(icon_table[i + records_ahead]);
        const std::size_t length = icon_table[i]->length;
        data[i] = icon_table[i]->data;
        std::size_t slot = (length * 0x9E3779B97F4A7C15u) >> 32 & (slot_count - 1);
        while (slots[slot] != no_record && groups[slots[slot]].length != length)
            slot = (slot + 1) & (slot_count - 1);
        if (slots[slot] == no_record) {
            slots[slot] = static_cast<std::uint32_t>(groups.size());
            groups.push_back({length, 0, 0, 0});
        }
        ++groups[slots[slot]].count;
        code[i] = slots[slot];
    }
}

template <typename Lane>
void fill_lanes(std::uint32_t record_count, const std::vector<std::uint32_t>& code,
                const std::vector<std::uint32_t>& class_number, lane_arrays<Lane>& lanes)
{
    // A block may start at any record: past the last, a block's lanes hold
    // padding_code, which no record has, so the scans find no hit there.
    lanes.codes.assign(std::size_t{record_count} + block_size - 1, padding_code<Lane>);
    lanes.classes.assign(std::size_t{record_count} + block_size - 1, 0);
    for (std::uint32_t i = 0; i < record_count; ++i) {
        lanes.codes[i] = static_cast<Lane>(code[i]);
        lanes.classes[i] = static_cast<Lane>(class_number[i]);
    }
}

} // namespace

bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         code_width width, std::size_t memory_allowed, search_arrays& arrays,
                         class_cost& cost)
{
    const std::size_t n = record_count;
    // Counted up front, at the most each could take: the length table and
    // the groups (as many as records, a vector's growth included), the code,
    // member, class and bytes of each record, the codes' lengths and each
    // group's first code (no more of either than records), and the widest
    // lanes.
    std::size_t bytes = length_slot_count(record_count) * sizeof(std::uint32_t) +
                        2 * n * sizeof(length_group) + 3 * n * sizeof(std::uint32_t) +
                        n * sizeof(const unsigned char*) +
                        n * (sizeof(std::size_t) + sizeof(std::uint32_t)) +
                        2 * (n + block_size) * sizeof(std::uint32_t);
    if (bytes > memory_allowed)
        return false;
    try {
        std::vector<std::uint32_t> code(n);
        std::vector<const unsigned char*> data(n);
        group_by_length(icon_table, record_count, arrays.groups, code, data);

        // Each group's records, in listing order, one group after another.
        std::uint32_t largest = 0;
        std::uint32_t next_member = 0;
        for (length_group& group : arrays.groups) {
            group.members = next_member;
            next_member += group.count;
            if (group.length > 0)
                largest = std::max(largest, group.count);
        }
        // Then the work of the largest group's classes, reserved once.
        bytes += std::size_t{largest} * (2 * sizeof(class_key) + sizeof(class_task) +
                                         offsets_counted_per_key * sizeof(std::uint32_t)) +
                 sizeof(std::uint32_t);
        if (bytes > memory_allowed)
            return false;
        arrays.bytes = bytes;
        std::vector<std::uint32_t> members(n);
        for (std::uint32_t i = 0; i < record_count; ++i)
            members[arrays.groups[code[i]].members++] = i;
        for (length_group& group : arrays.groups)
            group.members -= group.count;

        // first[i]: the first record of i's class; then, in place, its number.
        std::vector<std::uint32_t> first(n);
        class_work work;
        work.keys.reserve(largest);
        work.tasks.reserve(largest / 2 + 1);
        work.sorted.reserve(largest);
        work.offset_counts.reserve(offsets_counted_per_key * std::size_t{largest} + 1);
        for (const length_group& group : arrays.groups) {
            std::uint32_t* group_members = members.data() + group.members;
            if (group.length > 0 && group.count > 1)
                find_classes(data.data(), group.length, group_members, group.count, first.data(),
                             work, cost);
            else // one record, or empty ones: one class
                for (std::uint32_t m = 0; m < group.count; ++m)
                    first[group_members[m]] = group_members[0];
        }
        work = {};
        members = {};
        data = {};
        // In listing order, the first of a class comes before the rest, and
        // its number is already in place when they look it up.
        for (std::uint32_t i = 0; i < record_count; ++i)
            first[i] = first[i] == i ? arrays.groups[code[i]].classes++ : first[first[i]];

        // Each group's first code, then each record's code and class lane.
        auto runs = [](const length_group& group) {
            return (std::size_t{group.classes} + classes_per_code - 1) / classes_per_code;
        };
        std::size_t code_count = 0;
        for (const length_group& group : arrays.groups)
            code_count += runs(group);
        arrays.code_lengths.reserve(code_count);
        std::vector<std::uint32_t> group_code(arrays.groups.size());
        for (std::size_t g = 0; g < arrays.groups.size(); ++g) {
            group_code[g] = static_cast<std::uint32_t>(arrays.code_lengths.size());
            arrays.code_lengths.insert(arrays.code_lengths.end(), runs(arrays.groups[g]),
                                       arrays.groups[g].length);
        }
        for (std::uint32_t i = 0; i < record_count; ++i) {
            code[i] = group_code[code[i]] + static_cast<std::uint32_t>(first[i] / classes_per_code);
            first[i] %= classes_per_code;
        }

        arrays.wide = width == code_width::wide || arrays.code_lengths.size() > narrow_code_limit;
        if (arrays.wide)
            fill_lanes(record_count, code, first, arrays.lanes32);
        else
            fill_lanes(record_count, code, first, arrays.lanes16);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
