// The pair search's entry points beside find_matches (icomatch.h), for the
// tests, the fuzz target and the benchmarks: a chosen scan, lane width and
// memory allowance, and which arrays the search went through. Its parts have
// headers of their own: the scans and their table (pair_scans.h), the search
// arrays and class ids (search_arrays.h), the equality classes
// (icon_classes.h).
#pragma once

#include "icomatch.h"
#include "pair_scans.h"
#include "search_arrays.h"

#include <cstddef>
#include <cstdint>

// What the pair search may use and how wide its lanes are.
struct search_options {
    code_width width = code_width::fit;
    // Bytes its arrays and passes may take; past that it takes the class ids
    // instead, and past what those take, the table loop.
    std::size_t memory_allowed = SIZE_MAX;
    // Whether it may build the search arrays; without them it goes through
    // the class ids, so that tests reach them without an allowance of their
    // own.
    bool search_arrays_allowed = true;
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
