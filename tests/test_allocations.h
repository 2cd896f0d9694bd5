// Allocations made to fail, and bytes allocated counted, for the tests of
// the pair search on every platform. The test program alone replaces
// operator new for them (test_allocations.cpp): the fuzz targets, which build
// their records with the same record_sets.h, keep the sanitizers' own, which
// find a stray write on the heap.
#pragma once

#include <cstddef>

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
