// The loading pass: every listed file loaded in listing order, its outcome
// (loaded, or the failure that ends the run) at its own turn, the outcome
// that loading the files one after another gives. The loading window
// (load_window.h) keeps each file's state; the pass lists names into it,
// makes the steps it asks for with its backend, and takes each file's
// outcome at its turn.
#pragma once

#include "dir_search.h"
#include "icomatch.h"

#include <cstddef>

// Loads the file of first (the entry DosFindFirst returned for search_handle)
// and then those DosFindNext returns for it, in that order, into
// icon_table[0], [1], ... never more than icon_count of them (icon_count >=
// 1); returns how many were loaded. The progress line (progress.h) is told
// of each file as it is stored.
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
// The pass itself needs no memory but its records: the window lives in
// static storage, off the stack and outside the C library's allocator.
//
// The window's steps go through io_uring when start_load_ring can set it up,
// and otherwise through the plain calls. The ring is given back, and the
// pass goes on with the plain calls from the file at its turn, when it
// cannot go on: the system refuses its steps past the error policy
// (icon_file.h), has no worker for them, or the file at its turn needs the
// descriptors it holds.
std::size_t load_listed_icons(icon_record** icon_table, std::size_t icon_count, HDIR search_handle,
                              const FILEFINDBUF& first);
