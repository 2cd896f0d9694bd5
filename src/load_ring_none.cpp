#include "load_window.h"

// Built where no ring is to be had: Windows, and Linux built without io_uring
// (the emulated builds: qemu-user has none). The window's steps are then the
// plain calls. Windows has ways to keep files in flight (overlapped reads,
// the I/O ring of Windows 11), but none of them is used: none has been
// measured against the plain calls for this tool, and each would need its
// own backend, tests and fault rows.
bool start_load_ring(std::size_t)
{
    return false;
}

void queue_ring_step(const step_request&) {}

bool finish_ring_steps(step_result*, std::size_t* count, bool)
{
    *count = 0;
    return false;
}

std::size_t ring_steps_in_flight()
{
    return 0;
}

void stop_load_ring() {}
