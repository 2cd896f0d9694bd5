// The search arrays that the scans read in place of the records: a length
// code and a class number per record (search_arrays.cpp), or, where memory is
// short, one class id per record; both rest on the records' exact equality
// classes (icon_classes.h).
#pragma once

#include "icomatch.h"
#include "pair_scans.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The code of no record: it fills the code lanes past the last record.
template <typename Lane> inline constexpr Lane padding_code = static_cast<Lane>(~Lane{0});

// Up to this many codes, codes and classes take 16-bit lanes (every code but
// padding_code); past it, 32-bit lanes, half as many to an instruction.
inline constexpr std::size_t narrow_code_limit = (std::size_t{1} << 16) - 1;

// A length's classes are numbered in runs of this many, each run with a code
// of its own, so that a class lane of 16 bits holds any class number.
inline constexpr std::size_t classes_per_code = std::size_t{1} << 16;

inline constexpr std::uint32_t no_record = UINT32_MAX;

// The records of one length.
struct length_group {
    std::size_t length;
    std::uint32_t count;
    std::uint32_t members; // where its records start in the members array
    std::uint32_t classes; // its equality classes, once numbered (empty records: one)
};

// How wide the lanes are.
enum class code_width {
    fit,  // 16 bits while they fit, 32 past that
    wide, // 32 bits whatever the counts (for tests and benchmarks)
};

// One entry per record, in listing order. The classes of each length are
// numbered in order of each class's first record; a record's class number N
// among its length's classes gives its code, its length group's first code
// (the groups in order of each length's first record, a code for every
// classes_per_code classes) plus N / classes_per_code, and its class lane,
// N % classes_per_code. Two records of one non-empty length are equal exactly
// when both entries are equal; records of different lengths never share a
// code; empty records are never a row of a pass, and no other record has
// their code. Then block_size - 1 entries of padding_code and class 0, so
// that a block that starts at any record lies inside the arrays.
template <typename Lane> struct lane_arrays {
    std::vector<Lane> codes;
    std::vector<Lane> classes;
};

struct search_arrays {
    std::vector<length_group> groups;
    std::vector<std::size_t> code_lengths; // the length of each code's records
    std::uint32_t empty_code; // the one code of the empty records, or padding_code if none
    bool wide;                // which of the two below holds the lanes
    lane_arrays<std::uint16_t> lanes16;
    lane_arrays<std::uint32_t> lanes32;
    std::size_t bytes; // what the build held at its peak, counted against its allowance
};

// The class ids, for when memory is too short for the search arrays: one
// 32-bit lane per record, in listing order, that the scans read as both its
// code and its class. The classes of every length are numbered together in
// order of each class's first record; two records have equal ids exactly when
// their lengths and contents are equal; the empty records share empty_id
// (padding_code if there are none). Then block_size - 1 entries of
// padding_code, which no record has.
struct class_id_array {
    std::vector<std::uint32_t> ids;
    std::uint32_t empty_id;
    std::size_t bytes; // what the build held at its peak, counted against its allowance
};

// What finding the classes of the groups cost, so that the tests can bound it.
struct class_cost {
    std::uint64_t bytes_compared; // bytes of records read against a reference
    std::uint32_t deepest_level;  // the most refinements any record went through
};

// Builds the arrays for the first record_count records (at least one, fewer
// than no_record). Returns false, arrays unusable, when the work and the
// arrays would take more than memory_allowed bytes (counted up front: what
// the build holds at its peak, which arrays.bytes tells) or when memory runs
// out.
bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         code_width width, std::size_t memory_allowed, search_arrays& arrays,
                         class_cost& cost);

// The bytes the class ids hold once built: an id a record and the padding.
inline constexpr std::size_t class_ids_bytes(std::size_t record_count)
{
    return (record_count + block_size - 1) * sizeof(std::uint32_t);
}

// Builds the class ids for the first record_count records (at least one,
// fewer than no_record) in as little memory as the classes can be found in:
// the ids, a member index a record, and a few bytes a level of the deepest
// refinement (icon_classes.h, find_classes_in_place), so about eight bytes a
// record in all. The records are grouped by ordering them by length; each
// group's classes are found in place. Returns false, ids unusable, when that
// would take more than memory_allowed bytes (counted before the ids are
// allocated: what the build holds at its peak, which ids.bytes tells), when
// records of one length longer than UINT32_MAX - 1 bytes would have to be
// compared, or when memory runs out.
bool build_class_ids(icon_record* const* icon_table, std::uint32_t record_count,
                     std::size_t memory_allowed, class_id_array& ids, class_cost& cost);
