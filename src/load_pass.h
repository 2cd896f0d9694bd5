// The loading pass: every listed file loaded in listing order, its outcome
// (loaded, or the failure that ends the run) at its own turn, the outcome
// that loading the files one after another would give. On Linux the files
// are kept in flight through io_uring (load_ring.h), which only speeds the
// pass up; where that cannot be had, the files are read at their turns from
// the one thread, and once they turn out not to be in memory yet, the next
// few are opened and hinted before their turn, so that the disk has several
// reads to serve at once.
//
// The error policy, the same on every loader, warm or cold:
// - An interrupted call (EINTR: a signal came before it moved a byte) is
//   made again at once, at most most_interrupted_calls times in a row.
// - A call that would have to wait (EAGAIN: an open of a file under another
//   process's lease, which the system has been asked to break; a read on a
//   file system that honours O_NONBLOCK) is made again every
//   wait_pause_ms milliseconds, for at most most_waits tries: a bounded wait
//   for the lease's holder to let go, as a blocking open would wait for it.
//   After that the file fails as the last call did (99 for an open, 97 for
//   a read), with its reason.
// - An open that finds no descriptor left (EMFILE, ENFILE) at a file's turn
//   first has every descriptor held ahead given back (the ring's own among
//   them), then is made again; with none held, the file fails (99).
// - Every other error decides at once: 99 for an open, 97 for taking the
//   length or a read, 98 for memory (exit_status.h).
// Steps the ring makes before a file's turn follow none of this: a step
// that fails there is never reported nor asked again; the file is loaded at
// its turn as above, and that decides.
#pragma once

#include "dir_search.h"
#include "icomatch.h"

#include <cstddef>

inline constexpr int most_interrupted_calls = 100;
inline constexpr int wait_pause_ms = 10;
inline constexpr int most_waits = 500; // 5 s in all

// Without io_uring: the most files open ahead of the one being loaded, the
// fewest that still read a cold directory as fast as more do. Measured on a
// virtual disk, 16 loaded 20,000 cold icons as fast as 32 or 64, and 8 took
// an eighth longer; every one more is a file open before its turn and a
// descriptor held.
inline constexpr std::size_t most_open_ahead = 16;

// Without io_uring: how often, in files that are not empty, the loader asks
// whether the file it is about to read is in memory, until one is not: often
// enough that a cold directory is found out within a few milliseconds of
// disk time, rarely enough that a warm run does not pay a measurable share
// for asking.
inline constexpr std::size_t files_per_probe = 64;

// Loads the file of first (the entry DosFindFirst returned for search_handle)
// and then those DosFindNext returns for it, in that order, into
// icon_table[0], [1], ... never more than icon_count of them (icon_count >=
// 1); returns how many were loaded.
//
// The pass ends in one of these ways:
// - it returns once the listing has ended (DosFindNext says so, for any
//   reason: the pass cannot tell an ended listing from a failed one) with
//   every listed file loaded;
// - it returns once icon_count files were loaded, without asking the
//   listing for more;
// - it ends the process through exit_load_failure (failure.h) at the first
//   file that cannot be loaded at its turn (99, 97, or 98 for its record),
//   once every file before it was loaded, never saying anything of a later
//   file first.
// The pass itself needs no memory but its records: its windows live in
// static storage, off the stack and outside the C library's allocator.
//
// With io_uring (start_load_ring), up to most_files_in_flight files are in
// flight at once, each opened, checked, read and closed by the system as
// load_ring.h says, their records taken in listing order; a file the ring
// gave up is loaded at its turn as below, with the record it took, if it
// can hold the file. A file past largest_file_in_flight is read at its turn
// as below, on the descriptor the ring opened; once the files are found not
// to be in memory (the same probe as below), such files are hinted up to
// most_open_ahead files before their turn (ring_hint_ahead). When the ring
// cannot go on (it cannot be set up, the system refuses its steps, has no
// worker for them, or the turn needs the descriptors it holds), it is given
// back and the pass goes on without it from the file at its turn.
//
// Otherwise each file is opened and read at its turn (load_icon),
// until a file is found whose first byte is not in memory (icon_file_cached,
// asked of every files_per_probe-th file that is not empty, starting with the
// first). From then on each later file is also opened with open_icon_file
// and hinted (hint_icon_file) up to most_open_ahead files before its turn,
// and read only at its turn, its length taken again then; a file that cannot
// be opened ahead is opened again at its turn as if it never had been. When
// no handle is left, the window shrinks to the files it holds: an open
// ahead that fails for want of a handle is not an error.
std::size_t load_listed_icons(icon_record** icon_table, std::size_t icon_count, HDIR search_handle,
                              const FILEFINDBUF& first);
