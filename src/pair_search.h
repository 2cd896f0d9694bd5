// The inner parts of the pair search, shared by its driver (find_matches.cpp),
// its search arrays (search_arrays.cpp) and its scans (scan_*.cpp, one per
// instruction set), and open to the tests.
#pragma once

#include "icomatch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint32_t no_record = UINT32_MAX;

// The code of no record: it fills the lanes past the last record.
template <typename Lane> inline constexpr Lane padding_code = static_cast<Lane>(~Lane{0});

// Up to this many distinct lengths, codes and probes take 16-bit lanes (every
// code but padding_code); past it, 32-bit lanes, half as many to an
// instruction.
inline constexpr std::size_t narrow_code_limit = (std::size_t{1} << 16) - 1;

// Probe bits per record: as many as a lane holds.
inline constexpr unsigned most_probe_bits = 32;

// Where a group's probe bits are taken: bit p of a record's probe word is bit
// bit[p] of its byte at offset[p]. Offsets lie below 4 GiB whatever the length.
struct probe_set {
    unsigned used; // bits taken, at least one; the probe word's higher bits are zero
    std::uint32_t offset[most_probe_bits];
    std::uint8_t bit[most_probe_bits];
};

// The records of one length.
struct length_group {
    std::size_t length;
    std::uint32_t count;
    std::uint32_t last;   // the group's last record in listing order
    std::uint32_t probes; // its probe_set, or no_record: a group of one, or of empty records
};

// How wide the codes and probes are.
enum class code_width {
    fit,  // 16 bits while the lengths fit, 32 past narrow_code_limit lengths
    wide, // 32 bits whatever the count (for tests and benchmarks)
};

// One entry per record, in listing order: its code, the index of its length
// group in order of each length's first record, so that two records have
// equal codes exactly when their lengths are equal; and its probe word, equal
// for equal contents. Then block_size - 1 entries of padding_code and probe 0,
// so that a block that starts at any record lies inside the arrays.
template <typename Lane> struct lane_arrays {
    std::vector<Lane> codes;
    std::vector<Lane> probes;
};

struct search_arrays {
    std::vector<length_group> groups;
    std::vector<probe_set> probe_sets;
    bool wide; // which of the two below holds the lanes
    lane_arrays<std::uint16_t> lanes16;
    lane_arrays<std::uint32_t> lanes32;
};

// Builds the arrays for the first record_count records (at least one, fewer
// than no_record). Every group of two or more non-empty records gets probe
// bits where a sample of its records shows they differ most. Returns false
// without the memory for them.
bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         code_width width, search_arrays& arrays);

// find_matches_using (and so find_matches, lines written out), with the given
// code width.
void find_matches_with(icon_record* const* icon_table, std::size_t record_count, pair_scan scan,
                       code_width width);

// Records a scan tests at a time, and the pair rows that share each block.
// Each block of codes and probes is loaded once for all rows of a pass, so the
// arrays stream through the cache an eighth as often.
inline constexpr unsigned block_size = 32;
inline constexpr unsigned rows_per_pass = 8;

// Hits a row keeps for later: the block that starts at k, one bit per record.
struct block_hits_at {
    std::size_t k;
    std::uint32_t hits;
};

// The rows first_row, first_row + 1, ... of one pass. The first row's matches
// are printed as the scan finds them; the other rows keep their hits, in scan
// order, until the rows before them are done.
struct row_pass {
    icon_record* const* icon_table;
    std::size_t first_row;
    std::size_t beyond; // the first k past the pass's own rows
    unsigned rows;      // at least one live row among them
    // A row that takes no hits (an empty first file, or past the last row)
    // holds a copy of a live row's code and probe, so a scan may test every
    // row without finding a block that no live row has a hit in.
    std::uint32_t codes[rows_per_pass];
    std::uint32_t probes[rows_per_pass];
    bool live[rows_per_pass];
    bool one_code; // all rows_per_pass codes are equal
    std::vector<block_hits_at> later[rows_per_pass];
};

// Defined by the driver: takes a live row's hits in the block that starts at
// k (bit i: record k + i agrees with the row in code and probe).
void take_hits(row_pass& pass, unsigned row, std::size_t k, std::uint32_t hits);

// The scans. Each calls take_hits, block by block from k to end (a multiple
// of block_size past k, inside the arrays with their padding) and in each
// block row by row, for every live row of the pass whose code and probe some
// record of the block has. Only the scans of this build's instruction sets
// are defined; the driver's dispatch calls those alone, on processors that
// have them.
void scan_plain(const std::uint16_t* codes, const std::uint16_t* probes, row_pass& pass,
                std::size_t k, std::size_t end);
void scan_plain(const std::uint32_t* codes, const std::uint32_t* probes, row_pass& pass,
                std::size_t k, std::size_t end);
void scan_sse2(const std::uint16_t* codes, const std::uint16_t* probes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_sse2(const std::uint32_t* codes, const std::uint32_t* probes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_avx2(const std::uint16_t* codes, const std::uint16_t* probes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_avx2(const std::uint32_t* codes, const std::uint32_t* probes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_neon(const std::uint16_t* codes, const std::uint16_t* probes, row_pass& pass,
               std::size_t k, std::size_t end);
void scan_neon(const std::uint32_t* codes, const std::uint32_t* probes, row_pass& pass,
               std::size_t k, std::size_t end);
