// Progress while the files load, for a person at a terminal: a line on
// standard error, "Loaded N of TOTAL icons", shown only when standard error
// is a terminal (a console on Windows) and the loading has taken more than
// progress_delay_ms, rewritten at most every progress_interval_ms, and
// erased before anything else reaches either stream, so that the screen
// ends up as a run without it leaves it. Scripts, which read pipes and
// files, never see it. The loading pass drives it at each file's turn: no
// timer, thread or signal.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Portable (progress.cpp) ---

// A run that loads within this long shows no progress at all.
inline constexpr std::uint64_t progress_delay_ms = 1000;

// The least time between two writes of the line: a few a second, which a
// person can read and a slow terminal keeps up with.
inline constexpr std::uint64_t progress_interval_ms = 250;

// Starts the count for a pass that loads at most total files; the clock
// starts now. Does nothing but note that progress is off when standard
// error is not a terminal.
void start_load_progress(std::size_t total);

// The loading pass's call at each file's turn, once loaded files are
// stored: writes the line when it is due. Costs a clock read when progress
// is on, and a test of one flag when it is off.
void note_load_progress(std::size_t loaded);

// Erases the line when one is shown, and shows no more until
// start_load_progress; called before anything else is written to standard
// output or standard error, and when the pass ends.
void clear_progress();

// The line for loaded of total files, NUL-terminated, into text (room for
// progress_line_size bytes); returns its length.
inline constexpr std::size_t progress_line_size = 64;
std::size_t format_progress_line(std::size_t loaded, std::size_t total, char* text);

// --- Platform (progress_posix.cpp, progress_win32.cpp) ---

// Whether standard error is a terminal (on Windows, a console).
bool error_is_terminal();

// Milliseconds since some fixed point; never goes back.
std::uint64_t monotonic_milliseconds();

// Writes size bytes of ASCII to standard error as they are: "\r" moves back
// to the line's start, and no line end is added or translated.
void write_progress(const char* text, std::size_t size);
