// The tool's exit statuses. Scripts act on them: a status keeps its number
// and its meaning for good, and none is given a second use. 2, as cmp and
// diff use it, is a call the tool does not take; the others end a run.
#pragma once

inline constexpr int status_completed = 0;    // the run completed, matches or not
inline constexpr int status_usage = 2;        // called with arguments: nothing searched
inline constexpr int status_output_lost = 95; // standard output could not be written
// No file listed, or the directory could not be listed, for want of memory
// as for any other reason.
inline constexpr int status_no_listing = 96;
inline constexpr int status_cannot_read = 97; // a file could not be read whole
inline constexpr int status_no_memory = 98;   // no memory for a file, or for the table
inline constexpr int status_cannot_open = 99; // a file could not be opened
