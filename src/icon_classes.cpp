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

// Members whose bytes are fetched ahead of the comparison.
// 16: at a few ns a short comparison, enough to cover a miss to memory (about 100 ns).
constexpr std::uint32_t members_ahead = 16;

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
                             std::uint32_t end, std::size_t start)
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
                           std::vector<refine_frame>& frames)
{
    // A class is split, and its subclasses are left marked in its members'
    // slots, under a frame that then takes them one by one: each level is a
    // frame, whose subclasses are each split in turn, depth first. A frame
    // is let go as its last subclass is taken, so that the frames held are
    // one a level: within in_place_frames, reserved, so this cannot throw.
    auto split = [&](std::uint32_t begin, std::uint32_t end, std::size_t start) {
        const std::uint32_t class_end =
            split_in_place(icon_table, length, members, slot, begin, end, start);
        if (class_end < end)
            frames.push_back({class_end, end});
    };
    frames.clear();
    split(0, count, 0);
    while (!frames.empty()) {
        refine_frame& top = frames.back();
        const std::uint32_t p = top.next;
        const std::uint32_t size = slot[members[p]];
        top.next = p + size;
        if (top.next == top.end)
            frames.pop_back();
        if (size == 1)
            slot[members[p]] = members[p];
        else
            split(p, p + size, slot[members[p + 1]]);
    }
}
