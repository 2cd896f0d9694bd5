// The scans of the pair search: which ways to compare there are, which this
// build holds and this processor runs (scan_table.cpp), and the contract
// every scan (scan_*.cpp, one file per instruction set) keeps with the driver
// (find_matches.cpp) that runs them in passes of rows.
#pragma once

#include "icomatch.h"
#include "output.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How find_matches compares; every way prints exactly the same lines.
enum class pair_scan {
    table_loop, // every pair through the table, bytes compared from the first
    portable,   // the class ids' lanes scanned in plain C++, for every processor
    sse2,       // the same scan, SSE2 (any x86-64)
    avx2,       // the same scan, AVX2
    neon,       // the same scan, Advanced SIMD (any aarch64)
};

// Whether this build holds the given way (table_loop and portable always).
bool pair_scan_built(pair_scan scan);

// Whether this processor has the instructions the given way needs, whether or
// not the build holds it.
bool pair_scan_offered(pair_scan scan);

// Whether the given way can run here: built and offered.
bool pair_scan_available(pair_scan scan);

// The fastest way that can run here (scan_table.cpp keeps them fastest
// first), the one find_matches takes.
pair_scan best_available_scan();

// Records a scan tests at a time, and the pair rows that share each block.
// Each block of the ids' lanes is loaded once for all rows of a pass, so the
// lanes stream through the cache an eighth as often.
// 32: a block's hits fill one 32-bit mask, and its 16-bit lanes one 64-byte line.
inline constexpr unsigned block_size = 32;
// 8: the rows' high and low halves, broadcast, are 16 vectors, the registers x86-64 has.
inline constexpr unsigned rows_per_pass = 8;

// Hits a row keeps for later: the block that starts at k, one bit per record.
struct block_hits_at {
    std::uint32_t k; // a record's index: fewer than no_record
    std::uint32_t hits;
};

// Blocks of hits a row after the first may keep: one for every k.
inline constexpr std::size_t hit_blocks(std::size_t record_count)
{
    return record_count / block_size + 1;
}

// The memory the passes take besides the class ids: room for a block of hits of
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
    // Each row's class id in halves (class_ids.h). A row that takes no
    // hits (an empty first file, or past the last row) holds a copy of a live
    // row's, so a scan may test every row without finding a block that no
    // live row has a hit in.
    std::uint16_t high[rows_per_pass];
    std::uint16_t low[rows_per_pass];
    bool live[rows_per_pass];
    bool one_high; // all rows_per_pass high halves are equal
    // Room for hit_blocks blocks reserved in each row after the first, so
    // that take_hits never allocates.
    std::vector<block_hits_at> later[rows_per_pass];
};

// Defined by the driver: takes a live row's hits in the block that starts at
// k (bit i: record k + i has the row's class id, so equals it).
void take_hits(row_pass& pass, unsigned row, std::size_t k, std::uint32_t hits);

// The scans, over the high and the low halves of the class ids. Each calls
// take_hits, block by block from k to end (a multiple of block_size past k,
// inside the lanes with their padding) and in each block row by row, for
// every live row of the pass whose id some record of the block has. Only the
// scans of this build's instruction sets are defined; the driver's dispatch
// calls those alone, on processors that have them.
void scan_portable(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass,
                   std::size_t k, std::size_t end);
void scan_sse2(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass, std::size_t k,
               std::size_t end);
void scan_avx2(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass, std::size_t k,
               std::size_t end);
void scan_neon(const std::uint16_t* high, const std::uint16_t* low, row_pass& pass, std::size_t k,
               std::size_t end);
