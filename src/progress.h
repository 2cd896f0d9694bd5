// Progress for a person at a terminal, through the two passes that can run
// long: a line on standard error, "Loaded N of TOTAL icons" while the files
// load, "Compared N of TOTAL icons" while the table loop (find_matches)
// compares each icon with the later ones. It is shown only when standard
// error is a terminal (a console on Windows) and the pass has taken more than
// progress_delay_ms, rewritten at most every progress_interval_ms, and
// erased before anything else reaches either stream, so that the screen ends
// up as a run without it leaves it. Scripts, which read pipes and files, never
// see it. Each pass drives it at each step (a file's turn, a row): no timer,
// thread or signal.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Portable (progress.cpp) ---

// A run that loads within this long shows no progress at all.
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

// The loading pass's call at each file's turn, once loaded files are stored
// (start_progress(progress_kind::loading, ...) first): writes the line when
// it is due. Costs a clock read when progress is on, and a test of one flag
// when it is off.
void note_load_progress(std::size_t loaded);

// The same for any pass: done of its total steps are done.
void note_progress(std::size_t done);

// Erases the line when one is shown; called before anything else is written
// to standard output or standard error. The pass's line may be shown again
// at its next step, progress_interval_ms after the last.
void clear_progress();

// Erases the line and shows no more until start_progress: the pass ended.
void finish_progress();

// The line for done of total steps of kind, NUL-terminated, into text (room
// for progress_line_size bytes); returns its length.
inline constexpr std::size_t progress_line_size = 64;
std::size_t format_progress_line(progress_kind kind, std::size_t done, std::size_t total,
                                 char* text);

// --- Platform (progress_posix.cpp, progress_win32.cpp) ---

// Whether standard error is a terminal (on Windows, a console).
bool error_is_terminal();

// Milliseconds since some fixed point; never goes back.
std::uint64_t monotonic_milliseconds();

// Writes size bytes of ASCII to standard error as they are: "\r" moves back
// to the line's start, and no line end is added or translated.
void write_progress(const char* text, std::size_t size);
