#include "load_ring.h"

// Built where no ring is to be had: Windows, and Linux built without io_uring
// (the emulated builds: qemu-user has none). The loading pass then reads each
// file at its turn from the one thread. On Windows, overlapped reads, or the
// I/O ring of Windows 11, could keep files in flight as io_uring does on
// Linux; neither has been measured for this tool.
bool start_load_ring(std::size_t)
{
    return false;
}

void queue_ring_step(const ring_request&) {}

std::size_t finish_ring_steps(ring_result*)
{
    return 0;
}

void stop_load_ring() {}
