// How a run that cannot go on ends: its one message on standard output, then
// the reason on standard error, then the end of the process with that
// failure's status (exit_status.h). Every message is its own line, and is
// written out before its reason, so that where the two streams meet (a
// terminal, or one pipe or file) the reason comes on the line after it.
#pragma once

#include <cstddef>

// Prints "Cannot allocate space\n" and ends the process with status_no_memory
// when the table of count pointers of each bytes could not be had (count *
// each may not fit in a size): standard error says so, with the count and the
// bytes asked for.
[[noreturn]] void exit_no_table(std::size_t count, std::size_t each);

// Why one listed file could not be loaded.
enum class load_failure_kind : unsigned char {
    none,
    cannot_open, // the open failed: error says why
    not_regular, // a FIFO, device, directory or symbolic link took the name
    read_error,  // a read failed, or the length could not be taken: error says why
    grew,        // the file held more bytes than its length said
    shrank,      // the file ended before its length said
    no_memory,   // its record could not be given memory
};

struct load_failure {
    load_failure_kind kind = load_failure_kind::none;
    unsigned long error = 0;       // the system's number, for cannot_open and read_error
    unsigned long long length = 0; // the file's length, for no_memory
};

// Ends the run for the file file_name, a name as the search lists it (at
// most 765 bytes: dir_search.h), with kind not none: "Cannot open NAME\n"
// and status_cannot_open for cannot_open and not_regular; "Cannot read
// NAME\n" and status_cannot_read for read_error, grew and shrank; "Cannot
// allocate space\n" and status_no_memory for no_memory. Each also says why
// on standard error, in the form "icomatch: cannot open NAME: REASON": the
// system's words for error, or the tool's own for the others ("icomatch:
// cannot load NAME: no memory for its LENGTH bytes" for no_memory).
[[noreturn]] void exit_load_failure(const char* file_name, const load_failure& failure);
