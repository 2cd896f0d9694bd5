// Records shared by the run, the loader and the match search, and the
// contract of each of their functions.
#pragma once

#include <cstddef>

// One loaded file. The record, its name copy and its contents live until the
// process ends; nothing frees them.
struct icon_record {
    char* name;          // NUL-terminated copy of the name as listed
    unsigned char* data; // length + 1 bytes; the first length are the file's contents
    std::size_t length;  // the file's length in bytes when it was loaded
};

// icon_table: a block of pointers to icon_record, in listing order.

// Runs the whole tool in the current directory: counts the files that match
// "*.ICO", loads each, reports every identical pair on standard output.
// Returns status_completed (exit_status.h) when the run completed, matches or
// not; status_no_listing when the first listing found nothing or could not
// be made ("\nNo .ICO files found\n"), or the restarted listing could not
// be made ("Cannot list directory\n"), for want of memory as for any other
// reason, which standard error then gives after the message.
// Ends the process itself (failure.h) when a file cannot be read whole,
// given memory or opened, and when the table cannot be had.
int run_icomatch();

// Prints "%s matches %s\n" for every pair (j, k), j < k, of the first
// record_count records whose lengths are equal and not zero and whose bytes
// are all equal; the pairs come in the order (0,1), (0,2), ..., (1,2), ...
// Reads the records only; every line is written out (flush_output) before it
// returns. Never fails: without memory for its class ids (about eight bytes
// a record) it runs every pair through the table, comparing bytes; the lines
// are the same each way.
void find_matches(icon_record* const* icon_table, std::size_t record_count);
