// The monotonic clock as the code under test reads it in the test program
// (clock_gettime(CLOCK_MONOTONIC), whose place test_clock_posix.cpp takes):
// the system's, until a child of the test program makes it step, as the
// fault library's clock_gettime:step rule (fault_injection.c) makes the
// binary's.
#pragma once

#include <cstdint>

// From now on in this process, the monotonic clock stands still but moves
// milliseconds forward at each read, so that a pass takes as long as its
// reads say on any machine, fast or slow. For a child (run_in_child): the
// test program itself must keep the system's clock.
void step_monotonic_clock(std::uint64_t milliseconds);
