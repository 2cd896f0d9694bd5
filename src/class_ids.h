// The class ids that the scans read in place of the records: a 32-bit id a
// record, equal exactly when two records' lengths and contents are
// (class_ids.cpp), resting on the records' exact equality classes
// (icon_classes.h).
#pragma once

#include "icomatch.h"
#include "pair_scans.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// No record's index: the record counts the class ids are built for are
// fewer.
inline constexpr std::uint32_t no_record = UINT32_MAX;

// The id of no record: it fills the lanes past the last record.
inline constexpr std::uint32_t padding_id = UINT32_MAX;

// One id per record, in listing order, kept in two lanes of 16 bits, its
// high and its low half: a scan then tests twice the records an instruction
// that 32-bit lanes would, and since each record of new contents takes the
// next id, neighbours' ids are mostly consecutive and the high halves of a
// pass's rows nearly always equal: one comparison of them serves all its
// rows. The
// classes of every length are numbered together in order of each class's
// first record; two records have equal ids exactly when their lengths and
// contents are equal; the empty records share empty_id (padding_id if there
// are none). Then block_size - 1 entries of padding_id, which no record has,
// so that a block that starts at any record lies inside the lanes.
struct class_id_array {
    std::vector<std::uint16_t> high;
    std::vector<std::uint16_t> low;
    std::uint32_t empty_id;
    std::size_t bytes; // what the build held at its peak, counted against its allowance
};

// Record i's id.
inline std::uint32_t class_id(const class_id_array& ids, std::size_t i)
{
    return std::uint32_t{ids.high[i]} << 16 | ids.low[i];
}

// The bytes the class ids hold once built: two halves of an id a record, and
// the padding.
inline constexpr std::size_t class_ids_bytes(std::size_t record_count)
{
    return (record_count + block_size - 1) * 2 * sizeof(std::uint16_t);
}

// Builds the class ids for the first record_count records (at least one,
// fewer than no_record) in as little memory as the classes can be found in:
// each record's first record of its class, and beside it first a member
// index a record and a frame a level of the deepest refinement
// (icon_classes.h, find_classes_in_place), then the ids; so about eight bytes
// a record in all. The records are grouped by ordering them by length; each
// group's classes are found in place. Returns false, ids unusable, when that
// would take more than memory_allowed bytes (counted before the ids are
// allocated: what the build holds at its peak, which ids.bytes tells), when
// records of one length longer than UINT32_MAX - 1 bytes would have to be
// compared, or when memory runs out.
bool build_class_ids(icon_record* const* icon_table, std::uint32_t record_count,
                     std::size_t memory_allowed, class_id_array& ids);
