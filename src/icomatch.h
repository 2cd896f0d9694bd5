// Records shared by the run, the loader and the match search.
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
// Returns 0 when the run completed (matches or not) and 96 when nothing
// matched. Ends the process itself, through exit(), with 97, 98 or 99 when a
// file cannot be read, given memory or opened.
int run_icomatch();

// Loads the file file_name (a bare name in the current directory, read only)
// into a new record stored at icon_table[*loaded_count], then advances
// *loaded_count. Returns only when the whole file was loaded; otherwise prints
// one message and ends the process: "Cannot open %s\n" with 99,
// "Cannot allocate space\n" with 98, "Cannot read %s\n" with 97.
void load_icon(icon_record** icon_table, const char* file_name, std::size_t* loaded_count);

// Prints "Cannot allocate space\n" and ends the process with status 98.
[[noreturn]] void exit_no_space();

// Prints "%s matches %s\n" for every pair (j, k), j < k, of the first
// record_count records whose contents are identical and not empty; the pairs
// come in the order (0,1), (0,2), ..., (1,2), ... Reads the records only.
void find_matches(icon_record* const* icon_table, std::size_t record_count);
