// The search arrays: a length code and a class number per record, beside the
// table, so that the scans read four or eight bytes per record instead of
// reaching into each record, and a hit is a match; or, where memory is short,
// one class id per record, which the scans read as both.
//
// The arrays are built in named phases: group_by_length, place_members,
// find_classes (icon_classes.cpp), number_classes, assign_codes and
// fill_lanes; what they hold at their peak is counted before they allocate
// (search_arrays_peak), so that a build that would pass its allowance
// allocates nothing. The ids take the least memory the classes can be found
// in: the records ordered by length, each length's classes found in place
// (find_classes_in_place), then one number for every class.
#include "search_arrays.h"
#include "icon_classes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Each record lies in its own cache line, most in another page: loops that
// read every record fetch the ones this far ahead while they work.
// 16: at a few ns a record, enough to cover a miss to memory (about 100 ns).
constexpr std::uint32_t records_ahead = 16;

// Frees a vector's room (assigning {} would only empty it).
template <typename T> void release(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

// At least twice the records, so that a probe seldom passes two full slots;
// a power of two, so that a slot is a mask away.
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
    // Room for a group a record, taken at once: a vector that grows holds its
    // old and new room together, half as much again at its peak.
    groups.reserve(record_count);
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

// Phase two: each group's records, in listing order, one group after
// another; group.members is where each starts.
void place_members(std::vector<length_group>& groups, const std::vector<std::uint32_t>& group_of,
                   std::vector<std::uint32_t>& members)
{
    std::uint32_t start = 0;
    for (length_group& group : groups) {
        group.members = start;
        start += group.count;
    }
    std::vector<std::uint32_t> next(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        next[g] = groups[g].members;
    for (std::uint32_t i = 0; i < group_of.size(); ++i)
        members[next[group_of[i]]++] = i;
}

// Phase three (icon_classes.cpp): first_of[i], the first record in listing
// order of record i's class.

// Phase four: the classes numbered per length, in order of their first
// records. In listing order the first of a class comes before the rest, so
// its number is known when they look it up.
std::vector<std::uint32_t> number_classes(std::vector<length_group>& groups,
                                          const std::vector<std::uint32_t>& group_of,
                                          const std::vector<std::uint32_t>& first_of)
{
    std::vector<std::uint32_t> number(first_of.size());
    for (std::uint32_t i = 0; i < first_of.size(); ++i)
        number[i] = first_of[i] == i ? groups[group_of[i]].classes++ : number[first_of[i]];
    return number;
}

// Phase five: each group's first code, a code for every classes_per_code of
// its classes, and the length of each code's records.
std::vector<std::uint32_t> assign_codes(const std::vector<length_group>& groups,
                                        std::vector<std::size_t>& code_lengths)
{
    auto runs = [](const length_group& group) {
        return (std::size_t{group.classes} + classes_per_code - 1) / classes_per_code;
    };
    std::size_t code_count = 0;
    for (const length_group& group : groups)
        code_count += runs(group);
    code_lengths.reserve(code_count);
    std::vector<std::uint32_t> group_code(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        group_code[g] = static_cast<std::uint32_t>(code_lengths.size());
        code_lengths.insert(code_lengths.end(), runs(groups[g]), groups[g].length);
    }
    return group_code;
}

// Phase six: each record's code, its group's first code plus its class
// number / classes_per_code, and its class lane, the rest.
template <typename Lane>
void fill_lanes(const std::vector<std::uint32_t>& group_of,
                const std::vector<std::uint32_t>& group_code,
                const std::vector<std::uint32_t>& class_number, lane_arrays<Lane>& lanes)
{
    const std::size_t record_count = group_of.size();
    // A block may start at any record: past the last, a block's lanes hold
    // padding_code, which no record has, so the scans find no hit there.
    lanes.codes.assign(std::size_t{record_count} + block_size - 1, padding_code<Lane>);
    lanes.classes.assign(std::size_t{record_count} + block_size - 1, 0);
    for (std::size_t i = 0; i < record_count; ++i) {
        lanes.codes[i] =
            static_cast<Lane>(group_code[group_of[i]] + class_number[i] / classes_per_code);
        lanes.classes[i] = static_cast<Lane>(class_number[i] % classes_per_code);
    }
}

// The bytes each build holds at its peak, phase by phase, for record_count
// records in group_count groups, with class_work the bytes find_classes takes.
// Before the groups are known, group_count is record_count and class_work 0.
// Every vector is allocated at its final size, so these are exact but for the
// codes and the lanes' width, counted at the most they can be.
struct build_bytes {
    std::size_t n;     // a record
    std::size_t g;     // a group
    std::size_t slots; // the length table
    std::size_t groups;
    std::size_t class_work;
};

build_bytes bytes_of(std::uint32_t record_count, std::size_t group_count, std::size_t class_work)
{
    const std::size_t n = record_count;
    return {n, group_count, length_slot_count(record_count) * sizeof(std::uint32_t),
            n * sizeof(length_group), class_work};
}

std::size_t search_arrays_peak(const build_bytes& b, code_width width)
{
    constexpr std::size_t index = sizeof(std::uint32_t);
    // group_of and the groups are held throughout.
    const std::size_t held = b.groups + b.n * index;
    const std::size_t data = b.n * sizeof(const unsigned char*);
    // Phase one: the length table and each record's bytes.
    const std::size_t grouping = b.slots + data;
    // Phases two and three: the bytes, the members, and either the cursors
    // that place them or each record's first_of and the classes' work space.
    const std::size_t classes =
        data + b.n * index + std::max(b.g * index, b.n * index + b.class_work);
    // Phases four to six: each record's class number, each group's first
    // code, the codes' lengths (each group's classes, a code a
    // classes_per_code of them) and the lanes.
    const std::size_t codes = b.g + b.n / classes_per_code;
    const std::size_t lane = width == code_width::wide || codes > narrow_code_limit
                                 ? sizeof(std::uint32_t)
                                 : sizeof(std::uint16_t);
    const std::size_t lanes =
        b.n * index + b.g * index + codes * sizeof(std::size_t) + 2 * (b.n + block_size - 1) * lane;
    return held + std::max({grouping, classes, lanes});
}

} // namespace

bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         code_width width, std::size_t memory_allowed, search_arrays& arrays,
                         class_cost& cost)
{
    const std::size_t n = record_count;
    if (search_arrays_peak(bytes_of(record_count, n, 0), width) > memory_allowed)
        return false;
    try {
        std::vector<std::uint32_t> group_of(n);
        std::vector<std::uint32_t> class_number;
        {
            std::vector<const unsigned char*> data(n);
            group_by_length(icon_table, record_count, arrays.groups, group_of, data);
            const std::size_t bytes =
                search_arrays_peak(bytes_of(record_count, arrays.groups.size(),
                                            class_work_bytes(arrays.groups, key_order::counted)),
                                   width);
            if (bytes > memory_allowed)
                return false;
            arrays.bytes = bytes;
            std::vector<std::uint32_t> members(n);
            place_members(arrays.groups, group_of, members);
            std::vector<std::uint32_t> first_of(n);
            find_classes(arrays.groups, data.data(), members.data(), first_of.data(),
                         key_order::counted, cost);
            release(members);
            release(data);
            class_number = number_classes(arrays.groups, group_of, first_of);
        }
        const std::vector<std::uint32_t> group_code =
            assign_codes(arrays.groups, arrays.code_lengths);
        arrays.empty_code = padding_code<std::uint32_t>;
        for (std::size_t g = 0; g < arrays.groups.size(); ++g)
            if (arrays.groups[g].length == 0)
                arrays.empty_code = group_code[g];
        arrays.wide = width == code_width::wide || arrays.code_lengths.size() > narrow_code_limit;
        if (arrays.wide)
            fill_lanes(group_of, group_code, class_number, arrays.lanes32);
        else
            fill_lanes(group_of, group_code, class_number, arrays.lanes16);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool build_class_ids(icon_record* const* icon_table, std::uint32_t record_count,
                     std::size_t memory_allowed, class_id_array& ids, class_cost& cost)
{
    const std::size_t n = record_count;
    // The members and the ids are held together while the classes are
    // found, with the frames of the deepest descent; nothing else.
    const std::size_t members_bytes = n * sizeof(std::uint32_t);
    if (class_ids_bytes(n) + members_bytes > memory_allowed)
        return false;
    try {
        std::vector<std::uint32_t> members(n);
        for (std::uint32_t i = 0; i < record_count; ++i)
            members[i] = i;
        // Grouped by length, each length's records in listing order: only
        // lengths are ordered, and no table of them is needed.
        auto length_of = [icon_table](std::uint32_t i) { return icon_table[i]->length; };
        std::sort(members.begin(), members.end(), [&](std::uint32_t x, std::uint32_t y) {
            const std::size_t a = length_of(x);
            const std::size_t b = length_of(y);
            return a != b ? a < b : x < y;
        });
        std::size_t frame_count = 0;
        for (std::uint32_t begin = 0, end = 0; begin < record_count; begin = end) {
            const std::size_t length = length_of(members[begin]);
            for (end = begin + 1; end < record_count && length_of(members[end]) == length; ++end) {
            }
            if (length == 0 || end - begin == 1)
                continue;
            // A member's slot holds an offset into it while the classes are
            // found: a longer length is left to the table loop.
            if (length >= UINT32_MAX)
                return false;
            frame_count = std::max(frame_count, in_place_frames(end - begin, length));
        }
        const std::size_t bytes =
            class_ids_bytes(n) + members_bytes + frame_count * sizeof(refine_frame);
        if (bytes > memory_allowed)
            return false;
        ids.bytes = bytes;
        std::vector<refine_frame> frames;
        frames.reserve(frame_count);
        // Each record's first_of, where the ids will be: each record's id is
        // made in place from it below.
        ids.ids.resize(n + block_size - 1);
        std::uint32_t* first_of = ids.ids.data();
        std::uint32_t first_empty = no_record;
        for (std::uint32_t begin = 0, end = 0; begin < record_count; begin = end) {
            const std::size_t length = length_of(members[begin]);
            for (end = begin + 1; end < record_count && length_of(members[end]) == length; ++end) {
            }
            if (length == 0)
                first_empty = members[begin];
            if (length > 0 && end - begin > 1) {
                find_classes_in_place(icon_table, length, members.data() + begin, end - begin,
                                      first_of, frames, cost);
                continue;
            }
            // Empty records are one class, as is a record of a length of its
            // own; each group's first member is its first record.
            for (std::uint32_t p = begin; p < end; ++p)
                first_of[members[p]] = members[begin];
        }
        // One number for every class of every length, in order of each
        // class's first record: ids of different lengths never meet.
        std::uint32_t next_id = 0;
        for (std::uint32_t i = 0; i < record_count; ++i)
            ids.ids[i] = ids.ids[i] == i ? next_id++ : ids.ids[ids.ids[i]];
        ids.empty_id =
            first_empty == no_record ? padding_code<std::uint32_t> : ids.ids[first_empty];
        std::fill(ids.ids.begin() + static_cast<std::ptrdiff_t>(n), ids.ids.end(),
                  padding_code<std::uint32_t>);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
