// The loading window: the one state machine that loads the listed files,
// every file's state from its listing to its turn, on every loader. It asks
// for steps (open, check, read, close) and takes in their completions, in
// any order; a backend makes them:
// - the ring (io_uring, load_ring_posix.cpp), where the system makes up to
//   most_files_in_flight files' steps while the program waits for any of
//   them, the round trips of many files overlapping;
// - the plain calls (icon_file.h, make_plain_step below), each made when it
//   is asked for, from the one thread: wherever the ring cannot be had, and,
//   with every backend, for the steps of the file at its turn that the ring
//   did not load.
// What the window asks of a backend only speeds the pass up: a step made
// ahead of its file's turn never waits and decides nothing, and a file
// whose step failed there is loaded again at its turn with the plain calls,
// whose outcome is the file's. So every outcome is the one that loading the
// files one after another gives, whatever the backend and whatever order
// the steps complete in. The window is portable; its memory is static.
#pragma once

#include "dir_search.h"
#include "failure.h"
#include "icomatch.h"
#include "icon_file.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The most files of the window at once, the file at its turn among them.
// With the ring, these are the files in flight: on a share every step is a
// round trip, and the files in flight are the round trips that overlap: 64
// loaded 2,000 icons over a 2 ms share 7.4 times as fast as one at a time,
// and warm local directories as fast as larger windows. A file holds a
// descriptor only from its open to its close, and its record from when
// every earlier file has its own.
inline constexpr std::size_t most_files_in_flight = 64;

// With the ring, the fewest files that must be able to hold a descriptor at
// once for the ring to go on: with fewer, each file's steps are round trips
// one after another, each through the ring's workers, and the plain calls
// do better. On a share 1 ms away, under `ulimit -n 5` (one descriptor for
// the files beside the ring's own) the ring took 1.96x the plain calls'
// time, under `ulimit -n 8` (four) 0.50x (bench/run.sh -S -V).
inline constexpr std::size_t fewest_files_in_flight = 4;

// With the ring, files longer than this are not read in flight: the window
// opens and checks them, and the file's turn reads them with the plain
// calls. Reading in flight pays for small files, whose round trips overlap,
// and costs for large ones, whose copy is most of their time: 2,000 icons
// of 256 KiB to 1 MiB, warm, took 1.13x the floor's time read through the
// ring and 1.04x read at their turns; files of 128 KiB were faster through
// the ring (0.98x against 1.09x), of 512 KiB slower (1.06x against 1.02x)
// (bench/compare_builds.py). Every icon up to 128 pixels, and a 256-pixel
// one stored compressed, stays below.
inline constexpr std::size_t largest_file_in_flight = std::size_t{256} << 10;

// With the plain calls, once the files are found not to be in memory: the
// most files opened, checked and hinted ahead of the one at its turn, which
// the disk then reads while the turn's file is read. Measured on a virtual
// disk, 16 loaded 20,000 cold icons as fast as 32 or 64, and 8 took an
// eighth longer; every one more is a descriptor held.
inline constexpr std::size_t most_open_ahead = 16;

// How often, in files that are not empty, a file at its turn is asked
// whether it is in memory (icon_file_cached), until one is not: often enough
// that a cold directory is found out within a few milliseconds of disk time,
// rarely enough that a warm run does not pay a measurable share for asking.
// Files of one directory are mostly all in memory or all not.
inline constexpr std::size_t files_per_probe = 64;

// --- A file's record and its read ---

// A new record for a file of length bytes named name: the record, the name
// copy and length + 1 bytes for the contents, in one piece of icon memory
// (icon_memory.h), name and length set, contents not yet read. nullptr when
// the memory cannot be had.
icon_record* new_icon_record(const char* name, std::size_t length);

// One file's read into its record: length + 1 bytes are asked for in all,
// so that a file that grew shows.
struct read_progress {
    std::size_t length;  // the file's length when it was checked
    std::size_t got = 0; // bytes read so far, at the start of the buffer
};

enum class read_outcome {
    more,   // read again: next_read_size bytes at offset got
    whole,  // the file held exactly length bytes
    grew,   // it held more
    shrank, // it ended before length
};

// The bytes the next read asks for: the rest of length + 1, at most
// largest_icon_read.
std::size_t next_read_size(const read_progress& progress);

// Takes in a read that asked for asked bytes and moved result bytes. A read
// that comes short before length is followed by another (a system may move
// less than asked). Growth is caught when a read moves any byte past length:
// every read asks for the rest of length + 1 (up to largest_icon_read), so
// a file that had grown by the time of the read that reached its old end
// shows by that extra byte, and gives grew. A read that reaches length
// exactly and moves less than it asked is taken as the end without another
// read, as a regular file's read says it: bytes appended after that read are
// not seen, and the file is whole at the length it had when it was checked.
// A read that moves nothing before length gives shrank.
read_outcome after_read(read_progress* progress, std::size_t asked, std::size_t result);

// --- Steps ---

enum class load_backend : unsigned char {
    ring,  // io_uring: steps made by the system, many files at once
    plain, // the plain calls, each made when it is asked for
};

enum class load_step : unsigned char { open, check, read, close };

// One step for a backend to make for the file in slot.
struct step_request {
    std::uint32_t slot;
    load_step step;
    // The file is at its turn: the step is made with the plain calls,
    // whatever the backend, applying the error policy (icon_file.h) with its
    // waits, and its failure is the file's.
    bool at_turn;
    // check, at the turn: also ask whether the file is in memory, when it is
    // not empty (icon_file_cached).
    bool probe;
    const char* name;        // open: the bare name
    icon_file_handle handle; // check, read, close
    unsigned char* buffer;   // read: where the bytes go
    std::size_t size;        // read: how many to ask for
    std::uint64_t offset;    // read: from where in the file
};

// A step completed.
struct step_result {
    std::uint32_t slot;
    load_step step;
    bool failed = false;
    unsigned long error = 0;     // failed: the system's number for why
    bool out_of_handles = false; // open failed for want of a descriptor
    bool not_regular = false;    // open or check: not a regular file
    // The ring cannot make its steps any more (the system had no worker for
    // this one): the pass goes on without it.
    bool ring_spent = false;
    icon_file_handle handle = no_icon_file; // open
    long long length = -1;                  // check: the file's length
    bool probed = false;                    // check: the probe was made
    bool cold = false;                      // probed: the file is not in memory
    std::size_t bytes = 0;                  // read: bytes moved
    // open: it would have to wait for another program, which was asked to
    // let the file go.
    bool would_wait = false;
};

// --- The window ---

// Where one listed file stands: exactly one of these, each step's completion
// handled from the state it finds.
enum class file_state : unsigned char {
    unused,   // no file
    listed,   // its open not yet asked for
    opening,  // its open asked for
    checking, // open; its check (type and length) asked for
    // Open, its length known; its record waits until every earlier file has
    // its own, so that memory is taken in listing order.
    sized,
    // Open, its length known, read only at its turn: past what its backend
    // reads ahead (all files, with the plain calls).
    handed,
    reading,  // its record taken; a read asked for
    closing,  // read whole; its close asked for
    loaded,   // closed, its record whole: stored at its turn
    given_up, // a step ahead of its turn failed; closed: made again at its turn
    failed,   // a step at its turn failed: the run ends with that failure
    // At its turn, its open would wait for another program: asked again
    // after a pause (window_resume_turn), as the error policy says.
    paused,
};

struct file_slot {
    char name[sizeof FILEFINDBUF::achName];
    file_state state = file_state::unused;
    bool at_turn = false;                   // its steps are the file's own outcome
    icon_file_handle handle = no_icon_file; // opened .. closing
    long long length = -1;                  // sized, handed
    // reading .. loaded; given_up, failed: a record it took, which its turn
    // may take again when the file still fits.
    icon_record* record = nullptr;
    read_progress progress{0};
    std::size_t asked = 0; // reading: the bytes the read in flight asked for
    load_failure failure;  // failed
    call_tries tries;      // at its turn: its open's waits so far
};

inline constexpr std::size_t no_file = SIZE_MAX;

// The window: the n-th listed file lives in slot n % most_files_in_flight
// from when its name is listed until its turn has come. Its fields are its
// own: the pass uses the functions below.
struct load_window {
    std::array<file_slot, most_files_in_flight> slots;
    load_backend backend = load_backend::plain;
    std::size_t listed = 0;   // names taken
    std::size_t turn = 0;     // the file whose outcome comes next
    std::size_t recorded = 0; // every file before it has its record, or its turn
    std::size_t hinted = 0;   // every handed file before it has been hinted
    // Files that hold a descriptor, or will once their open completes
    // (opening .. closing), and the most that may: shrunk to what the
    // process could hold when an open ahead finds none.
    std::size_t holding = 0;
    std::size_t open_limit = most_files_in_flight;
    // The files were found not to be in memory: files ahead are hinted, and
    // with the plain calls opened ahead. Until then every files_per_probe-th
    // file that is not empty is asked, at its turn.
    bool cold = false;
    std::size_t files_to_probe = 0;
    // The file at its turn found no descriptor, and only the ring's can be
    // given back: the pass stops the ring.
    bool wants_ring_stopped = false;
    // A file ahead of its turn failed in a way that its turn will report:
    // no file after it is opened before its turn, so that nothing started
    // for a later file (an open a scanner holds, a share that does not
    // answer) can stand between that failure and its report. The file's
    // number, or no_file.
    std::size_t opens_stop_at = no_file;
    // A file at its turn has waited for another program: from then on every
    // file the window may hold is opened ahead of its turn, so that the
    // holders of later files are asked to let go at once.
    bool holders_waited = false;
    // With the ring: the most opens one call to window_requests asks, which
    // doubles at each call up to most_files_in_flight, so that the first
    // submissions are small enough for the ring to find out, at the cost of
    // one file's wait, whether its steps wait inside a submission, and hand
    // them to the system's workers if they do (finish_ring_steps).
    std::size_t opens_per_call = 1;
    // Steps decided by completions, not yet handed out (window_requests).
    std::array<step_request, most_files_in_flight> ready;
    std::size_t ready_count = 0;
};

// Makes the window ready for a pass on backend: no file listed, the turn at
// the first, nothing asked for, every descriptor it may hold allowed, the
// files taken as in memory until a probe says otherwise.
void window_start(load_window* window, load_backend backend);

// The files after the turn that may be asked for steps now: with the ring,
// or once a file at its turn has waited for another program, as many as the
// window holds; with the plain calls, most_open_ahead once the files are
// found cold, none before.
inline std::size_t files_ahead(const load_window& window)
{
    if (window.backend == load_backend::ring || window.holders_waited)
        return most_files_in_flight - 1;
    return window.cold ? most_open_ahead : 0;
}

// How many more names the window takes now: the file at its turn and the
// files ahead of it that may be asked for steps. Inline: the pass asks
// between every two steps.
inline std::size_t window_room(const load_window& window)
{
    const std::size_t end = window.turn + 1 + files_ahead(window);
    return end > window.listed ? end - window.listed : 0;
}

// Takes name (copied) as the next listed file; window_room must be above 0.
void window_list(load_window* window, const char* name);

// Moves the steps to ask for now into out (room for most_files_in_flight)
// and returns how many: opens first, in listing order, while fewer than
// open_limit files may hold a descriptor (the file at its turn opened at its
// turn when no more may), with the ring at most opens_per_call of them and
// with the plain calls one ahead of the turn, none past a file that failed
// ahead of its turn; then the steps decided by completions. None while the
// window waits for the ring to be stopped.
std::size_t window_requests(load_window* window, step_request* out);

// Takes in one completed step and decides that file's next step: after the
// open its check; after the check its record, once every earlier file has
// its own, and its read (length + 1 bytes, straight into the record), or,
// past what the backend reads ahead, the file's turn; after the last read
// its close; after the close, loaded. A step ahead of the file's turn that
// fails gives the file up (its descriptor closed at once), to be made again
// at its turn, never reported; the one exception is an open that finds no
// descriptor while other files hold one: it waits, listed again, for one of
// them to close, with open_limit shrunk to the files that hold one. A step
// at the file's turn that fails is the file's failure. When the open at the
// turn finds no descriptor, the file farthest ahead that holds one and has
// no step in flight is given up, and the open asked again; with none, and
// the ring running, the window asks for the ring to be stopped
// (window_take_turn); without the ring, the file fails.
void window_complete(load_window* window, const step_result& result);

enum class turn_outcome {
    loaded,    // the file at its turn was loaded: stored, and the turn moved on
    failed,    // the file at its turn cannot be loaded: *failure says why
    waiting,   // the file at its turn needs more steps
    stop_ring, // the file at its turn needs the descriptors the ring holds
    // The file at its turn waits for another program: the pass makes the
    // other files' steps, pauses (pause_before_trying_again) and resumes
    // the turn (window_resume_turn).
    paused,
};

// The outcome of the file at its turn, if it has one: loaded stores its
// record at icon_table[turn] and moves the turn on; failed sets *failure.
turn_outcome window_take_turn(load_window* window, icon_record** icon_table, load_failure* failure);

// Whether the file at its turn has its outcome (loaded, or failed), for
// window_take_turn to take.
bool window_turn_decided(const load_window& window);

// The name of the file at its turn.
const char* window_turn_name(const load_window& window);

// The pause of a paused turn is over: its open is asked again.
void window_resume_turn(load_window* window);

// The backend the window's steps ahead of a turn are for.
load_backend window_backend(const load_window& window);

// The ring was stopped: every file the ring was making steps for is given
// up (its descriptor closed), and what the ring loaded whole stays loaded;
// from now on the window's steps are made with the plain calls, which may
// hold as many descriptors as they find. With
// steps_finished, no ring step is in flight (every one handed out has
// completed and been taken in); otherwise a record that a read may still
// fill is never offered to the file again, and a close handed out is taken
// to have been made.
void window_ring_stopped(load_window* window, bool steps_finished);

// --- The plain backend (portable, over icon_file.h) ---

// Makes the step now with the plain calls. An open never waits: one that
// would is reported (would_wait), and the window waits for it at the file's
// turn; every other call applies the error policy in full.
step_result make_plain_step(const step_request& request);

// --- The ring (load_ring_posix.cpp; load_ring_none.cpp where there is none) ---

// Sets up the ring for entries steps in flight, with every step above. False
// when it cannot be had: no such system, a filter or setting that forbids
// it, no memory for it, or a step it does not know.
bool start_load_ring(std::size_t entries);

// Queues one step (not at a turn); at most entries may be queued or in
// flight. While the ring's steps are made at once, a check is made on the
// thread now (fstat; the ring's own check always goes to a worker), its
// result handed back by the next finish_ring_steps.
void queue_ring_step(const step_request& request);

// Hands the queued steps to the system and moves the completed ones into out
// (room for entries), their number into *count; with wait, first waits until
// at least one has completed (none is waited for when none is queued or in
// flight). The steps are handed over without waiting for any first: once a
// submission has put the thread to sleep (a step made at once that had to
// wait inside it), every later step but a close goes to the system's
// workers, where the waits of many files overlap. A submission is made ahead
// of any file's turn: as the error policy says (icon_file.h), one
// interrupted is made again at once, and one refused for any other reason
// gives the ring up, unless steps have completed meanwhile, which are taken.
// False when the ring cannot go on; *count is then 0, the refused steps are
// not in flight, steps handed over before may be, and checks made on the
// thread are dropped (their files are given up by window_ring_stopped, which
// closes them).
bool finish_ring_steps(step_result* out, std::size_t* count, bool wait);

// Steps queued or in flight, not yet taken back by finish_ring_steps.
std::size_t ring_steps_in_flight();

// Gives the ring back. Steps still in flight are abandoned.
void stop_load_ring();
