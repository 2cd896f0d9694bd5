// Bounds on each case of a test program, so that a fault in the code under
// test fails the suite in seconds instead of hanging it or filling the disk.
// A case that runs too long, or (where the system can bound it) writes too
// much to one file, ends the whole test program with a failure status after
// a line on standard error that names the case; ctest shows it as failed.
// `ctest --timeout` still ends the program sooner when it is given less.
#pragma once

#include <cstddef>

// The seconds one case may run: ICOMATCH_TEST_TIME_LIMIT when it holds a
// whole number from 1 to 86400, else 50, under an emulator too: cases that
// would take most of a minute there are made smaller or skipped there.
unsigned case_time_limit();

// The most bytes the test program itself may write to one file (output it
// captures from its own code included). Children the tests start are not
// bound by it: their output is watched by the harness, and commands that make
// fixtures may make large sparse files.
inline constexpr std::size_t most_file_bytes = std::size_t{256} << 20;

// Bounds every later write of this process to a file by most_file_bytes
// (on POSIX systems; Windows has no such bound and nothing is done there).
void limit_file_size();

// Starts the clock of the case named name (copied), which must end within
// seconds; a clock started before is replaced.
void arm_watchdog(const char* name, unsigned seconds);

// Stops the clock: the case has ended.
void disarm_watchdog();
