#include "test_clock.h"

#include <ctime>
#include <dlfcn.h>

namespace {

std::uint64_t step_ms = 0; // 0: the system's clock
std::uint64_t clock_ms = 1000000;

} // namespace

void step_monotonic_clock(std::uint64_t milliseconds)
{
    step_ms = milliseconds;
}

// Defined in the test program, it comes before the C library's for every
// caller in the process: the code under test, GoogleTest and the standard
// library alike, which keep the system's clock unless a child steps it.
extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept
{
    if (clock == CLOCK_MONOTONIC && step_ms != 0) {
        clock_ms += step_ms;
        now->tv_sec = static_cast<time_t>(clock_ms / 1000);
        now->tv_nsec = static_cast<long>(clock_ms % 1000 * 1000000);
        return 0;
    }
    using clock_function = int (*)(clockid_t, timespec*);
    static const auto next = reinterpret_cast<clock_function>(dlsym(RTLD_NEXT, "clock_gettime"));
    return next(clock, now);
}
