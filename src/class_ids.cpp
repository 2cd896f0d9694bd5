// The class ids: one per record, beside the table, so that the scans read
// four bytes a record instead of reaching into each record, and a hit is a
// match. They take the least memory the classes can be found in: the
// records ordered by length, each length's classes found in place
// (find_classes_in_place), then one number for every class.
#include "class_ids.h"
#include "icon_classes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

bool build_class_ids(icon_record* const* icon_table, std::uint32_t record_count,
                     std::size_t memory_allowed, class_id_array& ids)
{
    const std::size_t n = record_count;
    // Each record's first_of is held throughout; beside it, while the
    // classes are found, the members and the frames of the deepest descent,
    // then the lanes; nothing else.
    const std::size_t index_bytes = n * sizeof(std::uint32_t);
    if (index_bytes + std::max(index_bytes, class_ids_bytes(n)) > memory_allowed)
        return false;
    try {
        std::vector<std::uint32_t> first_of(n);
        std::uint32_t first_empty = no_record;
        {
            std::vector<std::uint32_t> members(n);
            for (std::uint32_t i = 0; i < record_count; ++i)
                members[i] = i;
            // Grouped by length, each length's records in listing order:
            // only lengths are ordered, and no table of them is needed.
            auto length_of = [icon_table](std::uint32_t i) { return icon_table[i]->length; };
            std::sort(members.begin(), members.end(), [&](std::uint32_t x, std::uint32_t y) {
                const std::size_t a = length_of(x);
                const std::size_t b = length_of(y);
                return a != b ? a < b : x < y;
            });
            // The members of one length, from begin: where they end.
            auto length_end = [&](std::uint32_t begin) {
                std::uint32_t end = begin + 1;
                while (end < record_count && length_of(members[end]) == length_of(members[begin]))
                    ++end;
                return end;
            };
            std::size_t frame_count = 0;
            for (std::uint32_t begin = 0, end = 0; begin < record_count; begin = end) {
                end = length_end(begin);
                const std::size_t length = length_of(members[begin]);
                if (length == 0 || end - begin == 1)
                    continue;
                // A member's slot holds an offset into it while the classes
                // are found: a longer length is left to the table loop.
                if (length >= UINT32_MAX)
                    return false;
                frame_count = std::max(frame_count, in_place_frames(end - begin, length));
            }
            const std::size_t bytes =
                index_bytes +
                std::max(index_bytes + frame_count * sizeof(refine_frame), class_ids_bytes(n));
            if (bytes > memory_allowed)
                return false;
            ids.bytes = bytes;
            std::vector<refine_frame> frames;
            frames.reserve(frame_count);
            for (std::uint32_t begin = 0, end = 0; begin < record_count; begin = end) {
                end = length_end(begin);
                const std::size_t length = length_of(members[begin]);
                if (length == 0)
                    first_empty = members[begin];
                if (length > 0 && end - begin > 1) {
                    find_classes_in_place(icon_table, length, members.data() + begin, end - begin,
                                          first_of.data(), frames);
                    continue;
                }
                // Empty records are one class, as is a record of a length of
                // its own; each group's first member is its first record.
                for (std::uint32_t p = begin; p < end; ++p)
                    first_of[members[p]] = members[begin];
            }
        }
        // One number for every class of every length, in order of each
        // class's first record, which comes before the rest of its class.
        ids.high.assign(n + block_size - 1, padding_id >> 16);
        ids.low.assign(n + block_size - 1, padding_id & 0xFFFF);
        std::uint32_t next_id = 0;
        for (std::uint32_t i = 0; i < record_count; ++i) {
            const std::uint32_t id = first_of[i] == i ? next_id++ : class_id(ids, first_of[i]);
            ids.high[i] = static_cast<std::uint16_t>(id >> 16);
            ids.low[i] = static_cast<std::uint16_t>(id);
        }
        ids.empty_id = first_empty == no_record ? padding_id : class_id(ids, first_empty);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
