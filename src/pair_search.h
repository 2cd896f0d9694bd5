// The inner parts of the pair search, shared by its driver (find_matches.cpp),
// its search arrays (search_arrays.cpp), its equality classes
// (icon_classes.cpp) and its scans (scan_*.cpp, one per instruction set). The
// tests call the driver through find_matches_traced, the arrays and the class
// ids through their builders, and find_classes directly.
#pragma once

#include "icomatch.h"
#include "output.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How find_matches compares; every way prints exactly the same lines.
enum class pair_scan {
    table_loop, // every pair through the table, bytes compared from the first
    portable,   // the class lanes scanned in plain C++, for every processor
    sse2,       // the same scan, SSE2 (any x86-64)
    avx2,       // the same scan, AVX2
    neon,       // the same scan, Advanced SIMD (any aarch64)
    best,       // the first scan of scan_rows() that can run here
};

// The processors a scan can run on at all.
enum class scan_arch { any, x86_64, aarch64 };

// What a processor of that architecture must have beyond what all of them have.
enum class scan_feature { none, avx2 };

// One way to compare. Rows hold no entry point: the driver dispatches with one
// switch on the scan (the project keeps no tables of function pointers).
struct scan_row {
    pair_scan scan;
    const char* name;     // as the tests and the benchmarks print it
    bool built;           // whether this build holds its code
    scan_arch arch;       // its architecture, or any
    scan_feature feature; // what it needs there beyond the baseline
};

// Every way but best, fastest first: best is the first one available. Adding
// an instruction set takes its scan file (scan_SET.cpp, defining the two
// entry points declared below), a pair_scan value, its row and built flag in
// the driver's table, its case in the driver's dispatch (a compiler warning
// until it is there), a scan_feature and its case when the set is optional on
// its architecture, and its lines in CMakeLists.txt (the file, its compile
// option, its ICOMATCH_SCAN_ definition). The tests take the ways from here.
std::span<const scan_row> scan_rows();

// The row of the given way (not best).
const scan_row& scan_row_of(pair_scan scan);

// Whether this build holds the given way (table_loop, portable and best always).
bool pair_scan_built(pair_scan scan);

// Whether this processor has the instructions the given way needs, whether or
// not the build holds it.
bool pair_scan_offered(pair_scan scan);

// Whether the given way can run here: built and offered.
bool pair_scan_available(pair_scan scan);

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
    std::size_t bytes; // what the build counted against its allowance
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
    std::size_t bytes; // what the build counted against its allowance
};

// What finding the classes of the groups cost, so that the tests can bound it.
struct class_cost {
    std::uint64_t bytes_compared; // bytes of records read against a reference
    std::uint32_t deepest_level;  // the most refinements any record went through
};

// Builds the arrays for the first record_count records (at least one, fewer
// than no_record). Returns false, arrays unusable, when the work and the
// arrays would take more than memory_allowed bytes (an estimate counted up
// front) or when memory runs out.
bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         code_width width, std::size_t memory_allowed, search_arrays& arrays,
                         class_cost& cost);

// Builds the class ids for the first record_count records (at least one,
// fewer than no_record), in a little over half the memory the search arrays
// take at their peak: the same classes, without the work space that counts
// keys by offset, nor the lanes. Returns false, ids unusable, when the work
// and the ids would take more than memory_allowed bytes (an estimate counted
// up front) or when memory runs out.
bool build_class_ids(icon_record* const* icon_table, std::uint32_t record_count,
                     std::size_t memory_allowed, class_id_array& ids, class_cost& cost);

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

// find_classes counts a class's keys into one slot per offset when the
// offsets left to compare are at most this many a key (and count_offsets is
// set); past that it sorts them, in place.
inline constexpr std::size_t offsets_counted_per_key = 4;

// Work space of find_classes, kept from group to group.
struct class_work {
    // Capacities, for the largest group to come: half its count plus one;
    // its count; and with count_offsets, its count and offsets_counted_per_key
    // times its count plus one.
    std::vector<class_task> tasks;
    std::vector<class_key> keys;
    std::vector<class_key> sorted;
    std::vector<std::uint32_t> offset_counts;
    bool count_offsets = true;
};

// Splits the count records members[0..count) (record i's bytes at data[i];
// in listing order, all of one length > 0) into exact equality classes: on
// return first[m], for every member m, is the first record in listing order
// of m's class (so first[m] == m for the first of each class), and members
// holds the same records, each class's together in listing order (the
// classes in no order that means anything). Every byte comparison is between
// two members and stops at their first difference; each member's comparisons
// only move forward through its bytes, so cost.bytes_compared grows by at most
// count times length. No contents are hashed or ordered. Throws
// std::bad_alloc if the work space cannot grow (it does not when reserved as
// class_work says).
void find_classes(const unsigned char* const* data, std::size_t length, std::uint32_t* members,
                  std::uint32_t count, std::uint32_t* first, class_work& work, class_cost& cost);

// What the pair search may use and how wide its lanes are.
struct search_options {
    code_width width = code_width::fit;
    // Bytes its arrays and passes may take; past that it takes the class ids
    // instead, and past what those take, the table loop.
    std::size_t memory_allowed = SIZE_MAX;
};

// find_matches (lines written out), the given way, within the given options.
// Returns the way that ran: the way asked for (best resolved to the first
// available row; a way that cannot run here replaced by portable), or
// table_loop when that was asked for or when memory could not be had even for
// the class ids; with fewer than two records, the way it would have run,
// having compared nothing.
pair_scan find_matches_with(icon_record* const* icon_table, std::size_t record_count,
                            pair_scan scan, search_options options = {});

// What the search went through: the search arrays' lanes; the class ids,
// when the arrays or their passes could not be had but the ids could; or the
// table loop.
enum class search_path { lanes, class_ids, table_loop };

struct search_result {
    pair_scan scan; // as find_matches_with returns it
    search_path path;
};

// find_matches_with, telling which arrays the search went through.
search_result find_matches_traced(icon_record* const* icon_table, std::size_t record_count,
                                  pair_scan scan, search_options options = {});

// Records a scan tests at a time, and the pair rows that share each block.
// Each block of codes and classes is loaded once for all rows of a pass, so
// the arrays stream through the cache an eighth as often.
inline constexpr unsigned block_size = 32;
inline constexpr unsigned rows_per_pass = 8;

// Hits a row keeps for later: the block that starts at k, one bit per record.
struct block_hits_at {
    std::size_t k;
    std::uint32_t hits;
};

// Blocks of hits a row after the first may keep: one for every k.
inline constexpr std::size_t hit_blocks(std::size_t record_count)
{
    return record_count / block_size + 1;
}

// The memory the passes take besides the arrays: room for a block of hits of
// every k in each row after the first, and a name length per record.
inline constexpr std::size_t pass_memory(std::size_t record_count)
{
    return hit_blocks(record_count) * sizeof(block_hits_at) * (rows_per_pass - 1) +
           record_count * sizeof(std::uint16_t);
}

// Names up to this long are copied, when first printed, into a slot of this
// many bytes a record, side by side: a run that prints millions of lines then
// reads its names from a few pages instead of from every record's own. The
// slots are taken only when the memory for them is left after the passes'
// (and touched only where a name is printed); without them each line reads
// its names from the records.
inline constexpr std::size_t name_copy_size = name_slot;

// The rows first_row, first_row + 1, ... of one pass. The first row's matches
// are printed as the scan finds them; the other rows keep their hits, in scan
// order, until the rows before them are done.
struct row_pass {
    icon_record* const* icon_table;
    // Each record's name length, 0 until its first match line measures it
    // (no listed name is empty): a record is named in up to n - 1 lines.
    std::uint16_t* name_lengths;
    // name_copy_size bytes a record: the name, once measured, if it fits;
    // or nullptr, without the memory for them.
    char* name_copies;
    std::size_t head_row; // the row whose match lines the output's head starts
    std::size_t first_row;
    std::size_t beyond; // the first k past the pass's own rows
    unsigned rows;      // at least one live row among them
    // A row that takes no hits (an empty first file, or past the last row)
    // holds a copy of a live row's code and class, so a scan may test every
    // row without finding a block that no live row has a hit in.
    std::uint32_t codes[rows_per_pass];
    std::uint32_t classes[rows_per_pass];
    bool live[rows_per_pass];
    bool one_code; // all rows_per_pass codes are equal
    std::vector<block_hits_at> later[rows_per_pass];
};

// Defined by the driver: takes a live row's hits in the block that starts at
// k (bit i: record k + i has the row's code and class, so equals it).
void take_hits(row_pass& pass, unsigned row, std::size_t k, std::uint32_t hits);

// The scans. Each calls take_hits, block by block from k to end (a multiple
// of block_size past k, inside the arrays with their padding) and in each
// block row by row, for every live row of the pass whose code and class some
// record of the block has. Only the scans of this build's instruction sets
// are defined; the driver's dispatch calls those alone, on processors that
// have them.
void scan_portable(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
                   std::size_t k, std::size_t end);
void scan_portable(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
                   std::size_t k, std::size_t end);
void scan_sse2(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_sse2(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_avx2(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_avx2(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_neon(const std::uint16_t* codes, const std::uint16_t* classes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_neon(const std::uint32_t* codes, const std::uint32_t* classes, row_pass& pass,
               std::size_t k, std::size_t end);
