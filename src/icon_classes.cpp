// Exact equality classes of the records of one length, by comparison with a
// reference: no contents are hashed or ordered, and each record's bytes are
// compared in one forward sweep spread over the levels it goes through.
#include "icon_classes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A class that is being refined: the members [begin, end) agree on their
// bytes [0, start).
struct class_task {
    std::uint32_t begin;
    std::uint32_t end;
    std::size_t start;
    std::uint32_t level;
};

// A member of a class being refined that differs from its reference: where
// first, its byte there (taken while that line is at hand), and in which
// subclass it falls.
struct class_key {
    std::size_t offset;
    std::uint32_t record;
    std::uint16_t subclass;
    std::uint8_t byte;
};

// Keys are counted into one slot per offset when the offsets left to compare
// are at most this many a key (and the order is counted); past that they are
// sorted, in place.
// 4: 16 bytes of slots a 24-byte key, and 6 steps a key, fewer than sorting's past 64 keys.
constexpr std::size_t offsets_counted_per_key = 4;

// Work space, reserved once for the largest group so that nothing grows
// while the classes are found: each capacity below is beside what it bounds.
struct class_work {
    std::vector<class_task> tasks;
    std::vector<class_key> keys;
    std::vector<class_key> sorted;            // counted order only
    std::vector<std::uint32_t> offset_counts; // counted order only
    key_order order;
};

// The records of the largest group with bytes to compare.
std::uint32_t largest_group(std::span<const length_group> groups)
{
    std::uint32_t largest = 0;
    for (const length_group& group : groups)
        if (group.length > 0 && group.count > 1)
            largest = std::max(largest, group.count);
    return largest;
}

// Tasks: the waiting ones hold two members or more and share none, so there
// are at most half a group's; and the one being taken.
std::size_t task_capacity(std::uint32_t largest)
{
    return largest / 2 + 1;
}

// Keys, and the sorted keys: at most one a member of the class being refined.
std::size_t key_capacity(std::uint32_t largest)
{
    return largest;
}

// Offset counts: a slot per offset left to compare, plus one, counted only
// when there are at most offsets_counted_per_key a key.
std::size_t offset_count_capacity(std::uint32_t largest)
{
    return offsets_counted_per_key * std::size_t{largest} + 1;
}

void reserve_class_work(class_work& work, std::uint32_t largest, key_order order)
{
    work.order = order;
    work.tasks.reserve(task_capacity(largest));
    work.keys.reserve(key_capacity(largest));
    if (order == key_order::counted) {
        work.sorted.reserve(key_capacity(largest));
        work.offset_counts.reserve(offset_count_capacity(largest));
    }
}

// Bytes compared whole by memcmp before the byte that differs is sought: long
// equal runs go at memcmp's speed, and the search inside a differing chunk
// stays short.
constexpr std::size_t equal_run_chunk = 64;
// Members whose bytes are fetched ahead of the comparison.
// 16: at a few ns a short comparison, enough to cover a miss to memory (about 100 ns).
constexpr std::uint32_t members_ahead = 16;

// The first offset in [start, length) where a and b differ, or length.
std::size_t first_difference(const unsigned char* a, const unsigned char* b, std::size_t start,
                             std::size_t length)
{
    std::size_t at = start;
    while (length - at >= equal_run_chunk && std::memcmp(a + at, b + at, equal_run_chunk) == 0)
        at += equal_run_chunk;
    while (at < length && a[at] == b[at])
        ++at;
    return at;
}

// The subclasses of one offset's run of keys: the byte each holds there, and
// how many members it has. At most 256 an offset.
struct subclass_list {
    unsigned char byte[256];
    std::uint32_t size[256];
    unsigned count;
};

// Which subclass of the list the byte falls in, adding one if it is new.
// The last match is tried first: members of one subclass often come in runs.
unsigned subclass_of(subclass_list& list, unsigned char byte, unsigned& last)
{
    if (last < list.count && list.byte[last] == byte)
        return last;
    // An equality search over the list's bytes, many at an instruction.
    if (const void* found = std::memchr(list.byte, byte, list.count))
        return last = static_cast<unsigned>(static_cast<const unsigned char*>(found) - list.byte);
    list.byte[list.count] = byte;
    list.size[list.count] = 0;
    return last = list.count++;
}

// The keys of one class, by offset, then in listing order: offsets are
// ordered, never bytes. Often they already are, all members differing at one
// offset. span is the count of offsets left to compare.
void order_keys(class_work& work, std::size_t start, std::size_t span)
{
    std::vector<class_key>& keys = work.keys;
    auto before = [](const class_key& x, const class_key& y) {
        return x.offset != y.offset ? x.offset < y.offset : x.record < y.record;
    };
    if (std::is_sorted(keys.begin(), keys.end(), before))
        return;
    if (work.order == key_order::counted && span <= offsets_counted_per_key * keys.size()) {
        // Counted by offset, linear in the keys, and in listing order within
        // an offset as the keys came. next[o] is where the next key of
        // offset start + o goes: each offset's count is put in the slot after
        // it, and the sums of those counts are where each offset starts.
        std::vector<std::uint32_t>& next = work.offset_counts;
        next.assign(span + 1, 0);
        for (const class_key& key : keys)
            ++next[key.offset - start + 1];
        for (std::size_t o = 0; o < span; ++o)
            next[o + 1] += next[o];
        work.sorted.resize(keys.size());
        for (const class_key& key : keys)
            work.sorted[next[key.offset - start]++] = key;
        keys.swap(work.sorted);
        return;
    }
    std::sort(keys.begin(), keys.end(), before);
}

// Fetches the lines a comparison most often reads of the member that will be
// compared members_ahead from p: where it starts, and the next two if the
// record reaches them. Each member's bytes lie in cache lines of their own,
// most in another page.
void fetch_ahead(const unsigned char* const* data, std::size_t length, const std::uint32_t* members,
                 const class_task& task, std::uint32_t p)
{
    if (p + members_ahead >= task.end)
        return;
    const unsigned char* ahead = data[members[p + members_ahead]] + task.start;
    __builtin_prefetch(ahead);
    if (length - task.start > 64)
        __builtin_prefetch(ahead + 64);
    if (length - task.start > 128)
        __builtin_prefetch(ahead + 128);
}

// Compares every member of the task with its reference, the middle member
// (one taken from an end of the class would let members ordered away from it,
// record i changed in its first i bytes say, split off one a level; from the
// middle, half of them part at once). The reference's class is gathered at
// the front of the task's range in listing order, never past the member being
// read, so nothing unread is written over; each of its members gets first[].
// The others become keys. Returns where the reference's class ends.
std::uint32_t compare_with_reference(const unsigned char* const* data, std::size_t length,
                                     std::uint32_t* members, std::uint32_t* first,
                                     const class_task& task, class_work& work, class_cost& cost)
{
    const std::uint32_t middle = task.begin + (task.end - task.begin) / 2;
    const std::uint32_t reference = members[middle];
    const unsigned char* reference_data = data[reference];
    // The first of the reference's class in listing order: the first member
    // found equal before it, or the reference itself.
    std::uint32_t head = reference;
    std::uint32_t class_end = task.begin;
    work.keys.clear();
    for (std::uint32_t p = task.begin; p < task.end; ++p) {
        fetch_ahead(data, length, members, task, p);
        if (p == middle) {
            members[class_end++] = reference;
            continue;
        }
        const std::uint32_t record = members[p];
        const std::size_t offset =
            first_difference(data[record], reference_data, task.start, length);
        cost.bytes_compared += std::min(offset + 1, length) - task.start;
        if (offset < length) {
            work.keys.push_back({offset, record, 0, data[record][offset]});
            continue;
        }
        members[class_end++] = record;
        if (p < middle && head == reference)
            head = record;
        first[record] = head;
    }
    first[reference] = head;
    return class_end;
}

// Members that differ from the reference first at one offset, by one byte
// there, form a subclass that agrees on everything up to and including that
// byte. Each subclass is written back over the task's range from out on, in
// listing order (which compare_with_reference's search for a class's first
// member relies on); one of a single member is its own class, the others
// become tasks.
void split_into_subclasses(std::uint32_t* members, std::uint32_t* first, const class_task& task,
                           std::uint32_t out, class_work& work)
{
    std::vector<class_key>& keys = work.keys;
    subclass_list list;
    for (std::size_t run = 0; run < keys.size();) {
        const std::size_t offset = keys[run].offset;
        std::size_t run_end = run;
        list.count = 0;
        unsigned last = 0;
        for (; run_end < keys.size() && keys[run_end].offset == offset; ++run_end) {
            const unsigned s = subclass_of(list, keys[run_end].byte, last);
            keys[run_end].subclass = static_cast<std::uint16_t>(s);
            ++list.size[s];
        }
        std::uint32_t begin[256];
        std::uint32_t next[256];
        for (unsigned s = 0; s < list.count; ++s) {
            begin[s] = next[s] = out;
            out += list.size[s];
        }
        for (std::size_t k = run; k < run_end; ++k)
            members[next[keys[k].subclass]++] = keys[k].record;
        for (unsigned s = 0; s < list.count; ++s) {
            if (list.size[s] == 1)
                first[members[begin[s]]] = members[begin[s]];
            else
                // Within task_capacity, reserved: this cannot throw.
                work.tasks.push_back(
                    {begin[s], begin[s] + list.size[s], offset + 1, task.level + 1});
        }
        run = run_end;
    }
}

// The classes of one group of count records of one length > 0.
void refine_group(const unsigned char* const* data, std::size_t length, std::uint32_t* members,
                  std::uint32_t count, std::uint32_t* first, class_work& work, class_cost& cost)
{
    work.tasks.clear();
    work.tasks.push_back({0, count, 0, 1});
    while (!work.tasks.empty()) {
        const class_task task = work.tasks.back();
        work.tasks.pop_back();
        cost.deepest_level = std::max(cost.deepest_level, task.level);
        const std::uint32_t class_end =
            compare_with_reference(data, length, members, first, task, work, cost);
        order_keys(work, task.start, length - task.start);
        split_into_subclasses(members, first, task, class_end, work);
    }
}

} // namespace

std::size_t class_work_bytes(std::span<const length_group> groups, key_order order)
{
    const std::uint32_t largest = largest_group(groups);
    std::size_t bytes =
        task_capacity(largest) * sizeof(class_task) + key_capacity(largest) * sizeof(class_key);
    if (order == key_order::counted)
        bytes += key_capacity(largest) * sizeof(class_key) +
                 offset_count_capacity(largest) * sizeof(std::uint32_t);
    return bytes;
}

void find_classes(std::span<const length_group> groups, const unsigned char* const* data,
                  std::uint32_t* members, std::uint32_t* first, key_order order, class_cost& cost)
{
    class_work work;
    reserve_class_work(work, largest_group(groups), order);
    for (const length_group& group : groups) {
        std::uint32_t* group_members = members + group.members;
        if (group.length > 0 && group.count > 1) {
            // Each group's members are indexed from its own start.
            refine_group(data, group.length, group_members, group.count, first, work, cost);
        } else {
            for (std::uint32_t m = 0; m < group.count; ++m)
                first[group_members[m]] = group_members[0];
        }
    }
}

namespace {

// Splits the class members[begin, end), whose members agree on their bytes
// [0, start), by comparison with its middle member, the reference: the
// reference's class is gathered at the front and each of its members' slots
// made its first record; the others' slots take where they first differ from
// it, then they are ordered by that offset, and each offset's run split by
// the byte there into subclasses, in order of each byte's first appearance.
// Each subclass's first slot holds its size; a subclass of two members or
// more holds, in its second, the offset its members agree up to. Returns where
// the reference's class ends.
std::uint32_t split_in_place(icon_record* const* icon_table, std::size_t length,
                             std::uint32_t* members, std::uint32_t* slot, std::uint32_t begin,
                             std::uint32_t end, std::size_t start, class_cost& cost)
{
    std::swap(members[begin], members[begin + (end - begin) / 2]);
    const std::uint32_t reference = members[begin];
    const unsigned char* reference_data = icon_table[reference]->data;
    std::uint32_t head = reference;
    std::uint32_t class_end = begin + 1;
    for (std::uint32_t p = begin + 1; p < end; ++p) {
        // The record a few members on, and the bytes of a nearer one, whose
        // record has come meanwhile: each lies in lines of its own.
        if (p + members_ahead < end)
            __builtin_prefetch(icon_table[members[p + members_ahead]]);
        if (p + members_ahead / 2 < end)
            __builtin_prefetch(icon_table[members[p + members_ahead / 2]]->data + start);
        const std::uint32_t record = members[p];
        const std::size_t offset =
            first_difference(icon_table[record]->data, reference_data, start, length);
        cost.bytes_compared += std::min(offset + 1, length) - start;
        if (offset < length) {
            slot[record] = static_cast<std::uint32_t>(offset);
            continue;
        }
        members[p] = members[class_end];
        members[class_end++] = record;
        head = std::min(head, record);
    }
    for (std::uint32_t p = begin; p < class_end; ++p)
        slot[members[p]] = head;

    auto by_offset = [slot](std::uint32_t x, std::uint32_t y) { return slot[x] < slot[y]; };
    if (!std::is_sorted(members + class_end, members + end, by_offset))
        std::sort(members + class_end, members + end, by_offset);
    subclass_list list;
    for (std::uint32_t run = class_end; run < end;) {
        const std::uint32_t offset = slot[members[run]];
        std::uint32_t run_end = run;
        list.count = 0;
        unsigned last = 0;
        // Each member's offset is read before its slot takes its subclass.
        for (; run_end < end && slot[members[run_end]] == offset; ++run_end) {
            const std::uint32_t record = members[run_end];
            const unsigned s = subclass_of(list, icon_table[record]->data[offset], last);
            slot[record] = s;
            ++list.size[s];
        }
        std::uint32_t first_place[256];
        std::uint32_t next[256];
        std::uint32_t place = run;
        for (unsigned s = 0; s < list.count; ++s) {
            first_place[s] = next[s] = place;
            place += list.size[s];
        }
        // Each member swapped into its subclass's places, which fill in turn.
        for (unsigned s = 0; list.count > 1 && s < list.count; ++s)
            while (next[s] < first_place[s] + list.size[s]) {
                const std::uint32_t record = members[next[s]];
                const std::uint32_t t = slot[record];
                if (t == s) {
                    ++next[s];
                    continue;
                }
                members[next[s]] = members[next[t]];
                members[next[t]++] = record;
            }
        for (unsigned s = 0; s < list.count; ++s) {
            slot[members[first_place[s]]] = list.size[s];
            if (list.size[s] > 1)
                slot[members[first_place[s] + 1]] = offset + 1;
        }
        run = run_end;
    }
    return class_end;
}

} // namespace

std::size_t in_place_frames(std::uint32_t count, std::size_t length)
{
    return std::min<std::size_t>(count - 1, length);
}

void find_classes_in_place(icon_record* const* icon_table, std::size_t length,
                           std::uint32_t* members, std::uint32_t count, std::uint32_t* slot,
                           std::vector<refine_frame>& frames, class_cost& cost)
{
    // A class is split, and its subclasses are left marked in its members'
    // slots, under a frame that then takes them one by one: each level is a
    // frame, whose subclasses are each split in turn, depth first. A frame
    // is let go as its last subclass is taken, so that the frames held are
    // one a level: within in_place_frames, reserved, so this cannot throw.
    auto split = [&](std::uint32_t begin, std::uint32_t end, std::size_t start,
                     std::uint32_t level) {
        cost.deepest_level = std::max(cost.deepest_level, level);
        const std::uint32_t class_end =
            split_in_place(icon_table, length, members, slot, begin, end, start, cost);
        if (class_end < end)
            frames.push_back({class_end, end, level});
    };
    frames.clear();
    split(0, count, 0, 1);
    while (!frames.empty()) {
        refine_frame& top = frames.back();
        const std::uint32_t p = top.next;
        const std::uint32_t size = slot[members[p]];
        const std::uint32_t level = top.level + 1;
        top.next = p + size;
        if (top.next == top.end)
            frames.pop_back();
        if (size == 1)
            slot[members[p]] = members[p];
        else
            split(p, p + size, slot[members[p + 1]], level);
    }
}
