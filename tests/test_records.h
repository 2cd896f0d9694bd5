// Records built in memory over given contents, and allocations made to fail,
// for the tests of the pair search on every platform.
#pragma once

#include "icomatch.h"

#include <cstddef>
#include <string>
#include <vector>

// Records over the given contents, in their order, named A, B, C, ... or
// R0, R1, ... when there are more than 26. The record set owns every byte the
// records point to; table points to the records, ready for find_matches.
struct record_set {
    std::vector<std::string> names;
    std::vector<std::string> buffers; // each content and the NUL a record holds after it
    std::vector<icon_record> records;
    std::vector<icon_record*> table;
};

record_set make_records(const std::vector<std::string>& contents);

// The name make_records gives record i of a set of more than 26: "R" and i.
std::string numbered(std::size_t i);

// Allocations that fail, for the tests of what the pair search does when
// memory runs out. The test program replaces operator new: while armed, the
// first-th call from arming on (counting from 1) and, unless only_one, every
// later call throws std::bad_alloc, as an exhausted heap does; disarmed, it
// allocates as usual. Arm only around the call under test, so that the count
// is the code's own.
void fail_allocations(std::size_t first, bool only_one);

// Disarms; returns the calls made while armed, failed or not.
std::size_t stop_failing_allocations();

// Bytes allocated, for the tests of the pair search's memory estimate. From
// count_allocated_bytes on, every allocation through operator new adds its
// size and every release takes it off again; the most held at once is kept.
// Arm only around the call under test: what it frees of what was allocated
// before is taken off too, which can only lower the figure.
void count_allocated_bytes();

// Stops counting; returns the most bytes held at once while counting.
std::size_t stop_counting_allocated_bytes();
