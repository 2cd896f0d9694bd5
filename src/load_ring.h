// Files in flight: the loading pass's window of files that the system opens,
// checks, reads and closes on its own while the program waits for any of
// them, each step asked for as the step before it completes. On Linux the
// steps go through io_uring, where the kernel completes a step that would
// block (a share's open) on its own workers; the program's own code stays on
// one thread. The window only speeds the pass up: it decides every step and
// keeps each file's state for its turn, but no failure; a file whose step
// fails is given up and loaded at its turn the plain way, which decides.
// The window is portable and fed by completions in any order
// (load_ring.cpp); only the ring is the system's (load_ring_posix.cpp, or
// load_ring_none.cpp where there is no ring).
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
// descriptor only from its open to its close (or its turn, past
// largest_file_in_flight), and its record from when every earlier file has
// its own.
inline constexpr std::size_t most_files_in_flight = 64;

// Files longer than this are not read through the ring: the window opens and
// checks them, and hands the descriptor to the file's turn, where the
// program reads it as one file after another does. Reading in flight pays
// for small files, whose round trips overlap, and costs for large ones,
// whose copy is most of their time: 2,000 icons of 256 KiB to 1 MiB, warm,
// took 1.13x the floor's time read through the ring and 1.04x read at
// their turns; files of 128 KiB were faster through the ring (0.98x against
// 1.09x), of 512 KiB slower (1.06x against 1.02x) (bench/compare_builds.py).
// Every icon up to 128 pixels, and a 256-pixel one stored compressed, stays
// below.
inline constexpr std::size_t largest_file_in_flight = std::size_t{256} << 10;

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
    bool out_of_handles = false; // open failed for want of a descriptor
    // The system cannot make this ring's steps any more (it could not start
    // a worker for one): the pass goes on without the ring.
    bool ring_spent = false;
    bool not_regular = false;               // check: not a regular file
    icon_file_handle handle = no_icon_file; // open
    std::size_t bytes = 0;                  // read: bytes moved
    long long length = -1;                  // check: the file's length
};

// Where one listed file stands in the window: exactly one of these, each
// step's completion handled from the state it finds.
enum class ring_state : unsigned char {
    unused,   // no file
    waiting,  // listed; its open not yet asked for
    opening,  // its open asked for
    checking, // open; its check (type and length) asked for
    // Open, its length known; its record waits until every earlier file has
    // its own, so that memory is taken in listing order.
    sized,
    // Open, its length past largest_file_in_flight: its descriptor waits for
    // its turn, which reads it.
    handed,
    reading,  // its record taken; a read asked for
    closing,  // read whole; its close asked for
    loaded,   // closed, its record whole: stored at its turn
    given_up, // a step failed; closed: loaded the plain way at its turn
};

struct ring_slot {
    const char* name = nullptr; // the caller's copy, kept until the file's turn
    ring_state state = ring_state::unused;
    icon_file_handle handle = no_icon_file; // checking .. closing
    long long length = -1;                  // sized
    // reading .. loaded; given_up when it failed after its record was taken,
    // which its turn may take again.
    icon_record* record = nullptr;
    read_progress progress{0};
    std::size_t asked = 0; // reading: the bytes the read in flight asked for
};

// The window: the n-th listed file lives in slot n % most_files_in_flight
// from when its name is listed until its turn has come.
struct ring_window {
    std::array<ring_slot, most_files_in_flight> slots;
    std::size_t listed = 0; // names taken
    std::size_t turn = 0;   // the file whose outcome comes next
    // Every file before this one has its record, or has had its turn.
    std::size_t recorded = 0;
    // The most files that may hold a descriptor at once (opening ..
    // closing): shrinks to what the process could hold when an open finds
    // no descriptor.
    std::size_t open_limit = most_files_in_flight;
    // Every file handed to its turn before this one has been hinted
    // (ring_hint_ahead).
    std::size_t hinted = 0;
    // Requests decided and not yet handed out (ring_requests).
    std::array<ring_request, most_files_in_flight> ready;
    std::size_t ready_count = 0;
};

// Makes the window ready for a pass: no file listed, the turn at the first,
// nothing asked for, nothing hinted, every descriptor it may hold allowed.
// A window left by an earlier pass must have been abandoned (ring_abandon).
void ring_start_window(ring_window* window);

// Takes name (kept, not copied: it must live until the file's turn) as the
// next listed file: the caller checks that a slot is free (listed - turn <
// most_files_in_flight).
void ring_list_name(ring_window* window, const char* name);

// Moves the steps to ask for now into out (room for most_files_in_flight)
// and returns how many: first those decided by completions, then opens for
// the waiting files, in listing order, while fewer than open_limit files
// may hold a descriptor.
std::size_t ring_requests(ring_window* window, ring_request* out);

// Takes in one completed step and decides that file's next step: after the
// open its check; after the check its record, once every earlier file has
// its own, and its read (length + 1 bytes, straight into the record); after
// the last read its close; after the close, loaded. The window never asks a
// step again and never decides a file's failure: a file whose step fails is
// closed at once (close_icon_file) and given up, to be loaded the plain way
// at its turn, which decides. The one exception: an open that finds no
// descriptor while other files hold one waits, back in waiting, for one of
// them to close, with open_limit shrunk to the files that hold one.
void ring_complete(ring_window* window, const ring_result& result);

enum class ring_turn {
    loaded,   // the file at its turn was loaded: its record is stored
    given_up, // the file at its turn is to be loaded the plain way now
    handed,   // the file at its turn is open: the program reads it now
    waiting,  // the file at its turn is not done yet
};

// The file at its turn, once loaded, given up or handed: the turn moves on
// and its slot is freed. loaded: its record stored at icon_table[turn].
// given_up: *spare is the record it had taken, or nullptr. handed: *handle
// is its descriptor, the caller's to read and close.
ring_turn ring_take_turn(ring_window* window, icon_record** icon_table, icon_record** spare,
                         icon_file_handle* handle);

// Hints (hint_icon_file) the files handed to their turn among the next
// depth from the turn, in listing order, up to the first whose length is
// not known yet: once the files are found not to be in memory, so that the
// disk or the share reads them ahead of their turns, as the read-ahead
// window's files are, and in the order they will be read. Each is hinted
// once.
void ring_hint_ahead(ring_window* window, std::size_t depth);

// Ends the window's part in the pass: every file listed to it that is not
// yet loaded or given up is given up, its descriptor closed. With
// steps_finished, no step is in flight (every one handed out has completed
// and been taken in); otherwise a record that a read may still fill is not
// offered as spare, and a close handed out is taken to have been made.
void ring_abandon(ring_window* window, bool steps_finished);

// --- The ring (load_ring_posix.cpp; load_ring_none.cpp where there is none) ---

// Sets up the ring for entries steps in flight, with every step above. False
// when it cannot be had: no such system, a filter or setting that forbids
// it, no memory for it, or a step it does not know.
bool start_load_ring(std::size_t entries);

// Queues one step; at most entries may be queued or in flight.
void queue_ring_step(const ring_request& request);

// Hands the queued steps to the system, waits until at least one step has
// completed (none is waited for when none is queued or in flight) and moves
// the completed ones into out (room for entries), their number into *count.
// False when the ring cannot go on: the system refuses the steps for any
// reason but a moment's shortage, or for want of memory while completing
// none, for most_refused_submissions tries a millisecond apart; *count is
// then 0 and steps may be left in flight.
bool finish_ring_steps(ring_result* out, std::size_t* count);

// Steps queued or in flight, not yet taken back by finish_ring_steps.
std::size_t ring_steps_in_flight();

// Submissions refused for want of memory in a row, a millisecond apart,
// before the ring is given up.
inline constexpr int most_refused_submissions = 1000;

// Gives the ring back. Steps still in flight are abandoned.
void stop_load_ring();
