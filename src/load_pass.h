// The loading pass: every listed file loaded in listing order, its outcome
// (loaded, or the failure that ends the run) at its own turn. On Linux the
// files are kept in flight through io_uring (load_ring.h); where that cannot
// be had, the files are read at their turns from the one thread, and once
// they turn out not to be in memory yet, the next few are opened and hinted
// before their turn, so that the disk has several reads to serve at once.
#pragma once

#include "dir_search.h"
#include "icomatch.h"

#include <cstddef>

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
// 1); returns how many were loaded (fewer when the listing ended first).
// Ends the process through exit_load_failure (failure.h) at the first file
// that cannot be loaded, once every file before it was loaded, and never
// says anything of a later file first.
//
// With io_uring (start_load_ring), up to most_files_in_flight files are in
// flight at once, each opened, checked, read and closed by the system as
// load_ring.h says; records are allocated when a file's length is known,
// before its turn, and stored at its turn.
//
// Otherwise each file is opened and read at its turn, as load_icon would,
// until a file is found whose first byte is not in memory (icon_file_cached,
// asked of every files_per_probe-th file that is not empty, starting with the
// first). From then on each later file is also opened with open_icon_file
// and hinted (hint_icon_file) up to most_open_ahead files before its turn,
// and read only at its turn; a file that cannot be opened ahead, or whose
// length cannot be taken there, is opened again at its turn as if it never
// had been. When no handle is left, the window shrinks to the files it
// holds: an open ahead that fails for want of a handle is not an error, and
// an open at its turn that does closes files opened ahead, farthest first,
// and tries again.
std::size_t load_listed_icons(icon_record** icon_table, std::size_t icon_count, HDIR search_handle,
                              const FILEFINDBUF& first);
