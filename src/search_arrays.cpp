// The search arrays: a length code and a class number per record, beside the
// table, so that the scans read four or eight bytes per record instead of
// reaching into each record, and a hit is a match; or, where memory is short,
// one class id per record, which the scans read as both.
//
// Both are built in named phases: the records grouped by length, each
// group's members placed together, each group split into its classes of
// equal contents (icon_classes.cpp), the classes numbered, then the lanes.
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

// Phase one: the records grouped by length, in order of each length's first
// record. group_of[i] is record i's group, data[i] its bytes. The lengths are
// looked up in an open-addressed table: only lengths are hashed, never
// contents.
void group_by_length(icon_record* const* icon_table, std::uint32_t record_count,
                     std::vector<length_group>& groups, std::vector<std::uint32_t>& group_of,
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
        group_of[i] = slots[slot];
    }
}

// Phase two: where each group's members start, and the count of the largest
// group with bytes to compare, whose classes the work space must hold.
std::uint32_t place_groups(std::vector<length_group>& groups)
{
    std::uint32_t largest = 0;
    std::uint32_t next_member = 0;
    for (length_group& group : groups) {
        group.members = next_member;
        next_member += group.count;
        if (group.length > 0)
            largest = std::max(largest, group.count);
    }
    return largest;
}

// Each group's records, in listing order, one group after another: each
// group's start serves as its next place while they are placed.
void place_members(std::vector<length_group>& groups, const std::vector<std::uint32_t>& group_of,
                   std::vector<std::uint32_t>& members)
{
    for (std::uint32_t i = 0; i < group_of.size(); ++i)
        members[groups[group_of[i]].members++] = i;
    for (length_group& group : groups)
        group.members -= group.count;
}

// The work space of find_classes for a group of largest records, as
// class_work says; counting adds the room to count keys by offset.
void reserve_class_work(class_work& work, std::uint32_t largest, bool counting)
{
    work.keys.reserve(largest);
    work.tasks.reserve(largest / 2 + 1);
    work.count_offsets = counting;
    if (counting) {
        work.sorted.reserve(largest);
        work.offset_counts.reserve(offsets_counted_per_key * std::size_t{largest} + 1);
    }
}

// What reserve_class_work takes.
std::size_t class_work_bytes(std::uint32_t largest, bool counting)
{
    const std::size_t n = largest;
    std::size_t bytes = n * sizeof(class_key) + (n / 2 + 1) * sizeof(class_task);
    if (counting)
        bytes += n * sizeof(class_key) + (offsets_counted_per_key * n + 1) * sizeof(std::uint32_t);
    return bytes;
}

// Phase three: first_of[i], the first record in listing order of record i's
// class. Members of one group are split by find_classes; a group of one record
// or of empty ones is one class.
void split_into_classes(const std::vector<length_group>& groups, const unsigned char* const* data,
                        std::uint32_t* members, std::uint32_t* first_of, class_work& work,
                        class_cost& cost)
{
    for (const length_group& group : groups) {
        std::uint32_t* group_members = members + group.members;
        if (group.length > 0 && group.count > 1)
            find_classes(data, group.length, group_members, group.count, first_of, work, cost);
        else
            for (std::uint32_t m = 0; m < group.count; ++m)
                first_of[group_members[m]] = group_members[0];
    }
}

template <typename Lane>
void fill_lanes(std::uint32_t record_count, const std::vector<std::uint32_t>& code,
                const std::vector<std::uint32_t>& class_lane, lane_arrays<Lane>& lanes)
{
    // A block may start at any record: past the last, a block's lanes hold
    // padding_code, which no record has, so the scans find no hit there.
    lanes.codes.assign(std::size_t{record_count} + block_size - 1, padding_code<Lane>);
    lanes.classes.assign(std::size_t{record_count} + block_size - 1, 0);
    for (std::uint32_t i = 0; i < record_count; ++i) {
        lanes.codes[i] = static_cast<Lane>(code[i]);
        lanes.classes[i] = static_cast<Lane>(class_lane[i]);
    }
}

// The bytes counted against the allowance before the groups are known.
std::size_t search_arrays_first_estimate(std::uint32_t record_count)
{
    const std::size_t n = record_count;
    // At the most each could take: the length table and the groups (as many
    // as records, a vector's growth included), the group, member and class of
    // each record and its bytes, the codes' lengths and
    // each group's first code (no more of either than records), and the
    // widest lanes.
    return length_slot_count(record_count) * sizeof(std::uint32_t) + 2 * n * sizeof(length_group) +
           3 * n * sizeof(std::uint32_t) + n * sizeof(const unsigned char*) +
           n * (sizeof(std::size_t) + sizeof(std::uint32_t)) +
           2 * (n + block_size) * sizeof(std::uint32_t);
}

// The same for the class ids.
std::size_t class_ids_first_estimate(std::uint32_t record_count)
{
    const std::size_t n = record_count;
    // At the most each could take: the length table and the groups, the
    // group, member and bytes of each record, and the ids with their padding.
    return length_slot_count(record_count) * sizeof(std::uint32_t) + 2 * n * sizeof(length_group) +
           2 * n * sizeof(std::uint32_t) + n * sizeof(const unsigned char*) +
           (n + block_size) * sizeof(std::uint32_t);
}

} // namespace

bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         code_width width, std::size_t memory_allowed, search_arrays& arrays,
                         class_cost& cost)
{
    const std::size_t n = record_count;
    std::size_t bytes = search_arrays_first_estimate(record_count);
    if (bytes > memory_allowed)
        return false;
    try {
        std::vector<std::uint32_t> group_of(n);
        std::vector<const unsigned char*> data(n);
        group_by_length(icon_table, record_count, arrays.groups, group_of, data);
        const std::uint32_t largest = place_groups(arrays.groups);
        bytes += class_work_bytes(largest, true);
        if (bytes > memory_allowed)
            return false;
        arrays.bytes = bytes;
        std::vector<std::uint32_t> members(n);
        place_members(arrays.groups, group_of, members);

        std::vector<std::uint32_t> class_number(n); // first of its class, then its number
        class_work work;
        reserve_class_work(work, largest, true);
        split_into_classes(arrays.groups, data.data(), members.data(), class_number.data(), work,
                           cost);
        work = {};
        members = {};
        data = {};
        // Phase four, the classes numbered per length. In listing order, the
        // first of a class comes before the rest, and its number is already
        // in place when they look it up.
        for (std::uint32_t i = 0; i < record_count; ++i)
            class_number[i] = class_number[i] == i ? arrays.groups[group_of[i]].classes++
                                                   : class_number[class_number[i]];

        // Phase five: each group's first code, then each record's code and
        // class lane.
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
        std::vector<std::uint32_t>& code = group_of; // each record's group, becoming its code
        for (std::uint32_t i = 0; i < record_count; ++i) {
            code[i] = group_code[code[i]] +
                      static_cast<std::uint32_t>(class_number[i] / classes_per_code);
            class_number[i] %= classes_per_code;
        }
        arrays.empty_code = padding_code<std::uint32_t>;
        for (std::size_t g = 0; g < arrays.groups.size(); ++g)
            if (arrays.groups[g].length == 0)
                arrays.empty_code = group_code[g];

        arrays.wide = width == code_width::wide || arrays.code_lengths.size() > narrow_code_limit;
        if (arrays.wide)
            fill_lanes(record_count, code, class_number, arrays.lanes32);
        else
            fill_lanes(record_count, code, class_number, arrays.lanes16);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool build_class_ids(icon_record* const* icon_table, std::uint32_t record_count,
                     std::size_t memory_allowed, class_id_array& ids, class_cost& cost)
{
    const std::size_t n = record_count;
    std::size_t bytes = class_ids_first_estimate(record_count);
    if (bytes > memory_allowed)
        return false;
    try {
        std::vector<length_group> groups;
        std::vector<std::uint32_t> members;
        {
            std::vector<std::uint32_t> group_of(n);
            std::vector<const unsigned char*> data(n);
            group_by_length(icon_table, record_count, groups, group_of, data);
            const std::uint32_t largest = place_groups(groups);
            bytes += class_work_bytes(largest, false);
            if (bytes > memory_allowed)
                return false;
            ids.bytes = bytes;
            members.resize(n);
            place_members(groups, group_of, members);
            group_of = {};

            // Room for the padding from the start: the ids are made in place.
            ids.ids.resize(n + block_size - 1);
            class_work work;
            reserve_class_work(work, largest, false);
            split_into_classes(groups, data.data(), members.data(), ids.ids.data(), work, cost);
        }
        // One number for every class of every length, in order of each
        // class's first record: ids of different lengths never meet.
        std::uint32_t next_id = 0;
        for (std::uint32_t i = 0; i < record_count; ++i)
            ids.ids[i] = ids.ids[i] == i ? next_id++ : ids.ids[ids.ids[i]];
        ids.empty_id = padding_code<std::uint32_t>;
        for (const length_group& group : groups)
            if (group.length == 0)
                ids.empty_id = ids.ids[members[group.members]];
        std::fill(ids.ids.begin() + static_cast<std::ptrdiff_t>(n), ids.ids.end(),
                  padding_code<std::uint32_t>);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
