// Standard output of the run: every message and match line goes through the
// tool's own buffer, written in large blocks. Standard error is for a person,
// never for scripts: the line that says the output was lost, the reasons and
// notes a user must see (write_error), and on a terminal the progress line
// (progress.h), erased before any other text reaches either stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// --- Portable (output.cpp) ---

// Starts the run's output. When standard output is a terminal, every line is
// written as soon as it is complete, and the bytes of a name that a terminal
// would act on are shown escaped (escape_name, terminal_escape.h); anywhere
// else names are written byte for byte and lines go out in large blocks.
// Output written before this call is treated as going elsewhere than a
// terminal.
void open_output();

// The size of the run's buffer: output reaches standard output in blocks of
// this many bytes, or when flushed, or (on a terminal) at each line end.
inline constexpr std::size_t output_buffer_size = std::size_t{256} << 10;

// Appends text; each "\n" in it is written as this platform's line end.
void output_text(const char* text);

// Appends a count in decimal.
void output_count(std::size_t count);

// The most bytes put_decimal writes: the digits of the largest count.
inline constexpr std::size_t decimal_digits_most = std::numeric_limits<std::size_t>::digits10 + 1;

// Writes count in decimal at out, which has room for decimal_digits_most
// bytes (no NUL is added), and returns the end: standard output's counts
// and the progress line's (progress.h) are written alike.
char* put_decimal(char* out, std::size_t count);

// Appends a file name as listed (escaped on a terminal).
void output_name(const char* name);

// Appends "FIRST matches SECOND" and a line end: the match line, built in
// place on the ordinary path.
void output_match(const char* first, const char* second);

// The match lines of one first name, for a run that prints millions: the
// line's head, "FIRST matches ", is built once by output_match_first, and each
// output_match_second appends it, SECOND and a line end, exactly the line
// output_match gives. Each name is the first_length or second_length bytes
// at first or second, which need not end in a NUL: a run that prints
// millions of lines would otherwise spend much of its time measuring the
// same names again. first must stay valid and unchanged until the next
// output_match_first.
void output_match_first(const char* first, std::size_t first_length);
void output_match_second(const char* second, std::size_t second_length);

// The lines of many second names at once, as output_match_second gives them:
// for each bit i of hits, lowest first, the line of the lengths[i] bytes at
// names + i * name_slot. Every slot of a hit holds its whole name and can be
// read whole (name_slot bytes). 32: enough for the names of most icons (an
// 8.3 name, "Red copy.ico"), and one copy of a fixed size that the compiler
// makes with one or two vector moves; a longer name takes
// output_match_second's way.
inline constexpr std::size_t name_slot = 32;
void output_match_seconds(const char* names, const std::uint16_t* lengths, std::uint32_t hits);

// Writes whatever is buffered, so that a user sees it now.
void flush_output();

// Flushes and closes standard output and returns the run's status: status
// itself, except that a run that would end with 0 but lost some of its output
// ends with 95. A lost output is reported as "Cannot write output" on standard
// error whatever the status. Once a write has failed nothing more is written,
// so what the reader got is a whole prefix of the run's output.
int close_output(int status);

// --- Platform (output_posix.cpp, output_win32.cpp) ---

// The line end of this platform's text: "\n", or "\r\n" on Windows.
extern const char output_line_end[];

// Whether standard output is a terminal (on Windows, a console).
bool output_is_terminal();

// Writes all size bytes of text to standard output. With terminal set the
// bytes are for a terminal or console and are UTF-8 (names come escaped),
// though not always whole lines: a flush can end them anywhere, as after
// "Loading". Returns false when they could not all be written.
bool write_output(const char* bytes, std::size_t size, bool terminal);

// Closes standard output. Returns false when the system reports that
// something written was lost (some file systems report it only here).
bool close_standard_output();

// Writes text, one or more lines of ASCII with "\n" ends, to standard error.
void write_error(const char* text);
