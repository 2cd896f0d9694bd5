// The pair search's entry point under find_matches (icomatch.h), which
// find_matches calls with the fastest scan this processor runs and no limit
// on memory; the tests, the fuzz target and the benchmarks call it with each
// scan, and with a limit that the class ids may not fit. Its parts have
// headers of their own: the scans (pair_scans.h), the class ids
// (class_ids.h), the equality classes (icon_classes.h).
#pragma once

#include "icomatch.h"
#include "pair_scans.h"

#include <cstddef>
#include <cstdint>

// find_matches (lines written out) by the given way, one that can run here
// (pair_scan_available), the class ids and their passes taking at most
// memory_allowed bytes. Returns the way that ran: scan, or table_loop when
// the memory for the class ids and their passes could not be had, whether
// past memory_allowed or because an allocation failed; with fewer than two
// records, scan, having compared nothing.
pair_scan find_matches_with(icon_record* const* icon_table, std::size_t record_count,
                            pair_scan scan, std::size_t memory_allowed = SIZE_MAX);
