// Record sets for the pair search's tests and its fuzz target: records built
// in memory over given contents, the table loop's lines for them, the sets
// built to catch a search out (hostile, constructed and random ones), and
// the scans to run on them. Free of GoogleTest, so that the fuzz targets
// link it too.
#pragma once

#include "icomatch.h"
#include "pair_scans.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

// Every way of the pair search, fastest first, as scan_table.cpp ranks them
// (so that the first available is the one find_matches takes), whether or
// not this build holds it or this processor runs it.
std::vector<pair_scan> every_scan();

// A way's name, as the tests and the fuzz target print it.
const char* scan_name(pair_scan scan);

// Records over the given contents, in their order. The record set owns every
// byte the records point to; table points to the records, ready for
// find_matches.
struct record_set {
    std::vector<std::string> names;
    std::vector<std::string> buffers; // each content and the NUL a record holds after it
    std::vector<icon_record> records;
    std::vector<icon_record*> table;
};

// Records named A, B, C, ... or R0, R1, ... when there are more than 26.
record_set make_records(const std::vector<std::string>& contents);

// Records named by names, one name a content.
record_set make_records(const std::vector<std::string>& contents, std::vector<std::string> names);

// The name make_records gives record i of a set of more than 26: "R" and i.
std::string numbered(std::size_t i);

// The table loop: every pair of the first count records in order, compared
// the plain way; "A matches B" and a newline for each identical pair of
// non-empty records.
std::string reference_matches(const record_set& set, std::size_t count);

// length bytes drawn from random: any of 256 values, of variety values
// (0 to variety - 1), or with variety 2 each 0x00 or 0xFF.
std::string random_bytes(std::mt19937& random, std::size_t length, unsigned variety = 256);

// Sets built against the pair search and the equality classes under it; each
// is made afresh from a seed (a few ignore it), so that a table runs one
// construction on many seeds.
enum class record_set_kind {
    // Hostile sets, each aimed at one way a scan could go wrong.
    short_lengths,         // lengths 1 to 16, copies, first or last byte differing
    all_but_one_byte,      // every record one byte off one base, at every offset
    few_early_rest_late,   // a long common prefix; few differ early, most late
    defeats_fixed_offsets, // differences at one place in each half, none at the edges
    many_identical,        // hundreds of copies, near copies among them
    mixed_lengths,         // many of one length, empty ones, lengths past 65,535
    block_edges,           // every count around a block's and a pass's edges
    lone_copies_far_apart, // each of the first 48 with one copy far past its row
    low_variety,           // bytes of 0x00 or 0xFF only, so splits of at most two
    // Directories built against the equality classes.
    shared_first_change, // variants changed at one shared place by few values, then later
    copies_of_reference, // many copies of the class's middle record, near copies around
    rare_reference,      // the middle record a variant nearly no other record shares
    classes_of_two,      // thousands of pairs, the pairs apart only near the end
    split_at_last_byte,  // all alike but the last byte, of few values
    peeled,              // record i changed in its first i bytes, shuffled
    past_64_kib,         // lengths past 65,536, differences past offset 65,536
    past_16_mib,         // a few records past 2^24 bytes, differing past 2^24
    empties_and_lone,    // empty records and lengths of one record among the rest
    // Constructions against the refinement's bound on levels and bytes.
    own_byte_at_shared_place,        // one shared place, each a byte of its own, then once more
    peeled_one_a_level,              // record i changed in its first i bytes, in order
    classes_of_two_split_at_the_end, // 3,000 records in pairs, apart in the last two bytes
    all_copies,                      // 50 copies of one record
    one_byte_each,                   // one record per offset, that byte changed
};

// The records of kind made from seed.
std::vector<std::string> make_set(record_set_kind kind, unsigned seed);

// A random set over a tiny alphabet, of up to 89 records, so that equal
// lengths, near copies and copies are common.
std::vector<std::string> tiny_alphabet_set(std::mt19937& random);

// 400 records of many lengths (empty to 1,150 bytes) with copies and near
// copies, bytes of variety values (see random_bytes), then three records
// past 512 KiB, whose comparisons run over thousands of chunks: two copies
// and one that differs in its second byte.
std::vector<std::string> lengths_and_copies_set(std::mt19937& random, unsigned variety);

// count distinct three-byte records (record i holds i's low three bytes), so
// that one length has count classes.
std::vector<std::string> distinct_three_byte_records(std::size_t count);

// Record i (i >= 1) has length i, all cut from one run of bytes, so that
// every length is distinct; then copies of the first and the last record.
// Record 0 is empty. One run of bytes under them all keeps 65,537 lengths
// in 64 KiB rather than 2 GiB.
struct distinct_lengths {
    std::string bytes;
    std::vector<std::string> names;
    std::vector<icon_record> records;
    std::vector<icon_record*> table;
};

// Fills set with lengths distinct lengths (0 to lengths - 1), named R0, R1,
// ...; record lengths has the bytes of R1, record lengths + 1 those of
// record lengths - 1.
void make_distinct_lengths(distinct_lengths& set, std::size_t lengths);
