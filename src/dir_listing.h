// What the directory search needs from the system, and the name matching it
// applies to what the system lists. The listing is the one job of
// dir_listing_posix.cpp and dir_listing_win32.cpp; everything else is portable.
#pragma once

#include <cstddef>
#include <vector>

// A pattern the search takes: "*" and a tail, such as "*.ICO"; a name
// matches when it ends in the tail, ASCII case ignored, and, where a leading
// "." hides a name, does not begin with one.
struct name_pattern {
    const char* tail;
    std::size_t tail_length;
    bool leading_dot_hides;
};

// Reads pattern (NUL-terminated) into *read. Returns false, leaving *read as
// it was, when pattern is not "*" and a tail that holds none of the other
// wildcards ("*", "?", "[", "\\"): the search serves no other.
bool read_pattern(const char* pattern, bool leading_dot_hides, name_pattern* read);

// Whether the NUL-terminated name, name_length bytes long, matches pattern.
bool name_matches(const name_pattern& pattern, const char* name, std::size_t name_length);

// The names a listing found, each NUL-terminated, one after another in names;
// starts holds where each begins, in the order they were found.
struct name_list {
    std::vector<char> names;
    std::vector<std::size_t> starts;
};

// Whether a leading "." makes a name hidden on this system (on POSIX systems
// it does; on Windows an attribute does instead).
extern const bool leading_dot_hides;

// Appends to *list every name in the current directory that matches pattern
// and is a normal file: a regular file, not a symbolic link, and not one the
// system marks hidden. Names are the bytes the system lists on POSIX systems,
// and UTF-8 made from the UTF-16 names on Windows. Returns true when the whole
// directory was read; otherwise false, with *error set to the system's number
// for why (errno, or GetLastError on Windows). May throw std::bad_alloc, which
// leaves *list partly filled.
bool list_normal_files(const name_pattern& pattern, name_list* list, unsigned long* error);

// The system's number for "not enough memory", as list_normal_files would
// give it (ENOMEM, or ERROR_NOT_ENOUGH_MEMORY on Windows).
extern const unsigned long listing_no_memory;

// Writes the system's own message for error, a number list_normal_files gave,
// to out, which has room for size bytes (at least 1): one line, without a line
// end or trailing blanks, NUL-terminated, cut short if it does not fit.
void describe_listing_error(unsigned long error, char* out, std::size_t size);
