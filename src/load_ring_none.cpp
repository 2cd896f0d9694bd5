#include "load_ring.h"

// Built where no ring is to be had: Windows, and Linux built without io_uring
// (the emulated builds: qemu-user has none). The loading pass then reads each
// file at its turn from the one thread. Windows has ways to keep files in
// flight (overlapped reads, the I/O ring of Windows 11), but none of them
// is used: none has been measured against this loop for this tool, and
// each would need its own window, tests and fault rows.
bool start_load_ring(std::size_t)
{
    return false;
}

void queue_ring_step(const ring_request&) {}

bool finish_ring_steps(ring_result*, std::size_t* count)
{
    *count = 0;
    return false;
}

std::size_t ring_steps_in_flight()
{
    return 0;
}

void stop_load_ring() {}
