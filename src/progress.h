// Progress for a person at a terminal, through the two passes that can run
// long: a line on standard error, "Loaded N of TOTAL icons" while the files
// load, "Compared N of TOTAL icons" while the table loop (find_matches)
// compares each icon with the later ones, and "Waiting for NAME: in use by
// another program" while a file's open waits for another program to let go
// of it. It is shown only when standard error is a terminal (a console on
// Windows) and the pass has taken more than progress_delay_ms, rewritten at
// most every progress_interval_ms, cut to the terminal's width so that it
// never wraps, and erased before anything else reaches either stream, so
// that the screen ends up as a run without it leaves it. Scripts, which read
// pipes and files, never see it. Each pass drives it at each step (a file's
// turn, a row, a pause of a wait): no timer, thread or signal.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Portable (progress.cpp) ---

// A pass that ends within this long shows no progress at all.
inline constexpr std::uint64_t progress_delay_ms = 1000;

// The least time between two writes of the line: a few a second, which a
// person can read and a slow terminal keeps up with.
inline constexpr std::uint64_t progress_interval_ms = 250;

// What a pass counts, and the words of its line.
enum class progress_kind : unsigned char {
    loading,   // "Loaded N of TOTAL icons"
    comparing, // "Compared N of TOTAL icons"
};

// Starts the count for a pass of total steps; the clock starts now. Does
// nothing but note that progress is off when standard error is not a
// terminal.
void start_progress(progress_kind kind, std::size_t total);

// A pass's call at each step: done of its total steps are done. Writes the
// count when it is due. Costs a clock read when progress is on, and a test
// of one flag when it is off.
void note_progress(std::size_t done);

// The loading pass's call at each pause of a wait for another program to let
// go of file_name (a lease): when the line is due, it says
// "Waiting for NAME: in use by another program", the name escaped as a
// terminal is given names (terminal_escape.h), until the pass's next
// note_progress shows the count again. A line that is on the screen already
// is not written again.
void note_load_waiting(const char* file_name);

// Erases the line when one is shown; called before anything else is written
// to standard output or standard error. The pass's line may be shown again
// at its next step, progress_interval_ms after the last write.
void clear_progress();

// Erases the line and shows no more until start_progress: the pass ended.
void finish_progress();

// --- Platform (progress_posix.cpp, progress_win32.cpp) ---

// Whether standard error is a terminal (on Windows, a console).
bool error_is_terminal();

// The width of standard error's terminal (console) in columns, asked of it
// now; 0 when it cannot tell.
std::size_t error_terminal_columns();

// Milliseconds since some fixed point; never goes back.
std::uint64_t monotonic_milliseconds();

// Writes size bytes of UTF-8 to standard error's terminal as they are: "\r"
// moves back to the line's start, and no line end is added or translated.
void write_progress(const char* text, std::size_t size);
