// The loaders of the real binary, as the tests choose them through the
// fault library (fault_injection.c): for all but the first the ring cannot
// be set up, and the probe's answer then decides whether the files are
// read ahead of their turns.
#pragma once

struct loader {
    const char* title;
    const char* faults; // ICOMATCH_FAULTS that choose it
    bool needs_ring;    // skipped where the build has no io_uring
};

// Files in flight through io_uring.
inline constexpr loader in_flight{"InFlight", "", true};
// The plain calls, the probe asking the system whether the files are in
// memory.
inline constexpr loader without_ring{"WithoutRing", "io_uring_setup:fail=ENOSYS", false};
// The plain calls, the probe saying "not in memory" whatever the files are:
// files are opened and hinted ahead of their turns.
inline constexpr loader reading_ahead{"ReadingAhead",
                                      "io_uring_setup:fail=ENOSYS;preadv2:fail=EAGAIN", false};
// The plain calls, the probe failing otherwise, which takes every file as in
// memory: one file at a time.
inline constexpr loader one_at_a_time{"OneAtATime", "io_uring_setup:fail=ENOSYS;preadv2:fail=EIO",
                                      false};

// The loaders a case that holds on every loader runs on.
inline constexpr loader every_loader[] = {in_flight, one_at_a_time, reading_ahead};
