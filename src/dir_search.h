// Directory search: lists the regular files of the current directory whose
// names match a pattern, one entry per call, through a numbered search handle.
#pragma once

#include <cstdint>

using HDIR = std::uint16_t;

// Passed as the handle to DosFindFirst: asks it to allocate a new handle.
inline constexpr HDIR HDIR_CREATE = 0xFFFF;

// Results. Every result but FIND_OK means no entry was returned.
enum : unsigned {
    FIND_OK = 0,
    FIND_NO_MORE_FILES,     // the listing is exhausted, or nothing matched
    FIND_INVALID_HANDLE,    // a handle DosFindFirst never returned
    FIND_INVALID_PARAMETER, // a request this search cannot serve
    FIND_CANNOT_LIST,       // the directory could not be opened or read
    FIND_NO_MEMORY,         // the listing could not be held in memory
    FIND_NO_MORE_HANDLES,   // every handle is in use
};

// One listed entry. achName holds any name a file system allows: 255 bytes
// on Linux; 255 UTF-16 units on Windows, which take up to 765 bytes as UTF-8.
struct FILEFINDBUF {
    char achName[766]; // bare name in UTF-8, NUL-terminated
};

// Lists the current directory afresh: every normal file (a regular file, not
// a symbolic link, not hidden) whose name matches file_pattern, sorted by
// name byte by byte. file_pattern must be "*" and a tail without another
// wildcard ("*", "?", "[" or "\\"), such as "*.ICO": a name matches when it
// ends in the tail, ASCII case ignored. On POSIX systems a name that begins
// with "." is hidden; on Windows the hidden and system attributes hide a
// file. attribute must be 0 (normal files), buffer_size at least
// sizeof(FILEFINDBUF), *search_count at least 1; reserved is unused.
// With *handle == HDIR_CREATE a new handle is allocated and stored in *handle;
// with a handle returned before, that search restarts from the new listing.
// Returns FIND_OK with the first entry in *buffer and *search_count set to 1,
// or another result with *search_count set to 0 (FIND_NO_MORE_FILES when
// nothing matched; FIND_INVALID_PARAMETER for a request outside the rules
// above, with *search_count left as it is when search_count is null). Handles
// stay valid until the process ends.
unsigned DosFindFirst(const char* file_pattern, HDIR* handle, unsigned attribute,
                      FILEFINDBUF* buffer, unsigned buffer_size, unsigned* search_count,
                      std::uint32_t reserved);

// Returns FIND_OK with the next entry of the search in *buffer and
// *search_count set to 1. Otherwise no entry is returned and *search_count is
// set to 0: FIND_INVALID_PARAMETER when buffer is null, buffer_size is less
// than sizeof(FILEFINDBUF) or *search_count is less than 1 (and when
// search_count itself is null, which is then left as it is);
// FIND_INVALID_HANDLE for a handle DosFindFirst never returned;
// FIND_NO_MORE_FILES once the listing is exhausted.
unsigned DosFindNext(HDIR handle, FILEFINDBUF* buffer, unsigned buffer_size,
                     unsigned* search_count);

// Why the last DosFindFirst could not list the directory, when it returned
// FIND_CANNOT_LIST or FIND_NO_MEMORY, in the system's own words (such as
// "Permission denied", or the words for no memory): one line without a line
// end. Empty after any other result.
const char* find_failure_reason();
