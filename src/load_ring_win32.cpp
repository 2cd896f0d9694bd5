#include "load_ring.h"

// Windows has no io_uring: the loading pass reads each file at its turn.
// Overlapped reads, or the I/O ring of Windows 11, could keep files in flight
// here as io_uring does on Linux; neither has been measured for this tool.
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
