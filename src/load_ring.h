// Files in flight: the loading pass's window of files that the system opens,
// checks, reads and closes on its own while the program waits for any of
// them, each step asked for as the step before it completes. On Linux the
// steps go through io_uring, where the kernel completes a step that would
// block (a share's open) on its own workers; the program's own code stays on
// one thread. The window itself, which decides every step and keeps every
// file's outcome for its turn, is portable and fed by completions in any
// order (load_ring.cpp); only the ring is the system's (load_ring_posix.cpp,
// or load_ring_none.cpp where there is no ring).
#pragma once

#include "dir_search.h"
#include "failure.h"
#include "icomatch.h"
#include "icon_file.h"
#include "load_file.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The most files in flight at once. On a share every step is a round trip,
// and the files in flight are the round trips that overlap: 64 loaded 2,000
// icons over a 2 ms share 7.4 times as fast as one at a time, and warm local
// directories as fast as larger windows. Every file in flight holds a
// descriptor only from its open to its close, and its record from its check.
inline constexpr std::size_t most_files_in_flight = 64;

enum class ring_step : unsigned char { open, check, read, close };

// One step for the system to make for the file in slot.
struct ring_request {
    std::uint32_t slot;
    ring_step step;
    const char* name;        // open: the bare name
    icon_file_handle handle; // check, read, close
    unsigned char* buffer;   // read: where the bytes go
    std::size_t size;        // read: how many to ask for
    std::uint64_t offset;    // read: from where in the file
};

// A step completed.
struct ring_result {
    std::uint32_t slot;
    ring_step step;
    bool failed = false;
    unsigned long error = 0;     // failed: the system's number for why
    bool again = false;          // failed only for now (interrupted): make the step again
    bool out_of_handles = false; // open failed for want of a descriptor
    bool not_regular = false;    // open or check: not a regular file
    icon_file_handle handle = no_icon_file; // open
    std::size_t bytes = 0;                  // read: bytes moved
    long long length = -1;                  // check: the file's length
};

enum class ring_slot_state : unsigned char {
    unused,  // no file
    to_open, // listed, its open not yet asked for
    busy,    // a step asked for and not yet completed
    done,    // loaded or failed, closed: waits for its turn
};

struct ring_slot {
    char name[sizeof FILEFINDBUF::achName];
    ring_slot_state state = ring_slot_state::unused;
    icon_file_handle handle = no_icon_file;
    icon_record* record = nullptr;
    read_progress progress{0};
    std::size_t asked = 0;
    load_failure failure;
};

// The window: the n-th listed file lives in slot n % most_files_in_flight
// from when its name is listed until its turn has come.
struct ring_window {
    std::array<ring_slot, most_files_in_flight> slots;
    std::size_t listed = 0; // names taken
    std::size_t turn = 0;   // the file whose outcome comes next
    // Files from their open asked for until their close completed: each may
    // hold a descriptor. At most open_limit, which shrinks to what the
    // process could hold when an open finds no descriptor.
    std::size_t holding = 0;
    std::size_t open_limit = most_files_in_flight;
    // Requests decided and not yet handed out (ring_requests).
    std::array<ring_request, most_files_in_flight> ready;
    std::size_t ready_count = 0;
};

// Takes the name as the next listed file: the caller checks that a slot is
// free (listed - turn < most_files_in_flight).
void ring_list_name(ring_window* window, const char* name);

// Moves the steps to ask for now into out (room for most_files_in_flight)
// and returns how many: first those decided by completions, then opens for
// the listed files, in listing order, while fewer than open_limit files hold
// or may hold a descriptor.
std::size_t ring_requests(ring_window* window, ring_request* out);

// Takes in one completed step and decides that file's next step: after the
// open its check; after the check its record and its read (length + 1 bytes,
// straight into the record); after the last read its close; after the close,
// done. A file that fails is closed (when open) and done, its failure kept
// for its turn. An open that finds no descriptor is asked again later, with
// the window's open_limit shrunk to the files that hold one, unless no other
// file holds or may hold one and it is the file at its turn: then it fails.
void ring_complete(ring_window* window, const ring_result& result);

enum class ring_turn {
    loaded,  // the file at its turn was stored; the turn moved on
    failed,  // the file at its turn failed: *failure and *name say how
    waiting, // the file at its turn is not done yet
};

// The outcome of the file at its turn, once done: its record stored at
// icon_table[turn] and the turn advanced (its slot freed), or its failure.
ring_turn ring_take_turn(ring_window* window, icon_record** icon_table, load_failure* failure,
                         const char** name);

// --- The ring (load_ring_posix.cpp; load_ring_none.cpp where there is none) ---

// Sets up the ring for entries steps in flight, with every step above. False
// when it cannot be had: no such system, a filter or setting that forbids
// it, no memory for it, or a step it does not know.
bool start_load_ring(std::size_t entries);

// Queues one step; at most entries may be queued or in flight.
void queue_ring_step(const ring_request& request);

// Hands the queued steps to the system, waits until at least one step has
// completed (none is waited for when none is queued or in flight) and moves
// the completed ones into out (room for entries); returns how many. Ends the
// run through exit_no_space when the system will not take the steps: it
// refuses them for want of memory and completes none for a second, or
// refuses them for any other reason.
std::size_t finish_ring_steps(ring_result* out);

// Gives the ring back. Steps still in flight are abandoned.
void stop_load_ring();
