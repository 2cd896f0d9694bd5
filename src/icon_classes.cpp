// Exact equality classes of the records of one length, by comparison with a
// reference: no contents are hashed or ordered, and each record's bytes are
// compared in one forward sweep spread over the levels it goes through.
#include "pair_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Bytes compared whole by memcmp before the byte that differs is sought: long
// equal runs go at memcmp's speed, and the search inside a differing chunk
// stays short.
constexpr std::size_t equal_run_chunk = 64;
// Members whose bytes are fetched ahead of the comparison.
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

} // namespace

void find_classes(const unsigned char* const* data, std::size_t length, std::uint32_t* members,
                  std::uint32_t count, std::uint32_t* first, class_work& work, class_cost& cost)
{
    std::vector<class_task>& tasks = work.tasks;
    std::vector<class_key>& keys = work.keys;
    tasks.clear();
    tasks.push_back({0, count, 0, 1});
    subclass_list list;
    while (!tasks.empty()) {
        const class_task task = tasks.back();
        tasks.pop_back();
        cost.deepest_level = std::max(cost.deepest_level, task.level);
        // The middle member: a reference taken from one end of the class
        // lets the members ordered away from it (record i changed in its
        // first i bytes, say) split off one a level; from the middle, half of
        // them part at once.
        const std::uint32_t middle = task.begin + (task.end - task.begin) / 2;
        const std::uint32_t reference = members[middle];
        const unsigned char* reference_data = data[reference];
        // The first of the reference's class in listing order: the first
        // member found equal before it, or the reference itself.
        std::uint32_t head = reference;
        // The reference's class, gathered at the front of the task's range
        // in listing order as the members are read: never past the member
        // being read, so nothing unread is written over.
        std::uint32_t same = task.begin;
        keys.clear();
        for (std::uint32_t p = task.begin; p < task.end; ++p) {
            // Each member's bytes lie in cache lines of their own, most in
            // another page: fetched ahead while the members before compare.
            if (p + members_ahead < task.end) {
                const unsigned char* ahead = data[members[p + members_ahead]] + task.start;
                // The lines a comparison most often reads: where it starts,
                // and the next two if the record reaches them.
                __builtin_prefetch(ahead);
                if (length - task.start > 64)
                    __builtin_prefetch(ahead + 64);
                if (length - task.start > 128)
                    __builtin_prefetch(ahead + 128);
            }
            if (p == middle) {
                members[same++] = reference;
                continue;
            }
            const std::uint32_t record = members[p];
            const std::size_t offset =
                first_difference(data[record], reference_data, task.start, length);
            cost.bytes_compared += std::min(offset + 1, length) - task.start;
            if (offset < length) {
                keys.push_back({offset, record, 0, data[record][offset]});
                continue;
            }
            members[same++] = record;
            if (p < middle && head == reference)
                first[record] = head = record;
            else
                first[record] = head;
        }
        first[reference] = head;
        // By offset, then in listing order: offsets are ordered, never bytes.
        // Often they already are, all members differing at one offset.
        auto before = [](const class_key& x, const class_key& y) {
            return x.offset != y.offset ? x.offset < y.offset : x.record < y.record;
        };
        const std::size_t span = length - task.start;
        if (std::is_sorted(keys.begin(), keys.end(), before)) {
            // as they are
        } else if (work.count_offsets && span <= offsets_counted_per_key * keys.size()) {
            // Counted by offset, linear in the keys, and in listing order
            // within an offset as the keys came.
            std::vector<std::uint32_t>& at = work.offset_counts;
            at.assign(span + 1, 0);
            for (const class_key& key : keys)
                ++at[key.offset - task.start + 1];
            for (std::size_t o = 0; o < span; ++o)
                at[o + 1] += at[o];
            work.sorted.resize(keys.size());
            for (const class_key& key : keys)
                work.sorted[at[key.offset - task.start]++] = key;
            keys.swap(work.sorted);
        } else {
            std::sort(keys.begin(), keys.end(), before);
        }

        // Members that differ from the reference first at one offset, by one
        // byte there, form a subclass that agrees on everything up to and
        // including that byte. Each is written back over the task's range,
        // after the reference's class, in listing order, which the search
        // for a class's first member above relies on.
        std::uint32_t out = same;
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
            std::uint32_t place[256];
            for (unsigned s = 0; s < list.count; ++s) {
                place[s] = out;
                out += list.size[s];
            }
            for (std::size_t k = run; k < run_end; ++k)
                members[place[keys[k].subclass]++] = keys[k].record;
            for (unsigned s = 0; s < list.count; ++s) {
                const std::uint32_t end = place[s];
                const std::uint32_t begin = end - list.size[s];
                if (list.size[s] == 1)
                    first[members[begin]] = members[begin];
                else
                    // Waiting tasks hold two members or more and share
                    // none: at most half the group, the capacity reserved,
                    // so this cannot throw.
                    tasks.push_back({begin, end, offset + 1, task.level + 1});
            }
            run = run_end;
        }
    }
}
