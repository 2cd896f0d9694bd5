// How a file name is shown on a terminal: the bytes a terminal would act on
// (control characters, bytes that are not UTF-8) are written as C escapes,
// so that a name cannot retitle a window, recolour text or move the cursor.
// Portable: the output decides when a name goes to a terminal (output.h).
#pragma once

#include <cstddef>

// The most bytes one byte of a name takes once escaped.
inline constexpr std::size_t escaped_bytes_per_byte = 4;

// Writes the length bytes of name to out as a terminal should show them and
// returns the bytes written (at most escaped_bytes_per_byte times length). Valid
// UTF-8 stays as it is; control characters (0x00-0x1F, 0x7F and the C1
// controls U+0080-U+009F), a backslash and every byte that is not part of
// valid UTF-8 are shown as C escapes: \a \b \t \n \v \f \r \e, \\ and \xNN.
std::size_t escape_name(const char* name, std::size_t length, char* out);

// Where to cut the length bytes of name so that its first piece is at most
// most bytes (most > 3) and escaping the pieces one by one writes what
// escape_name writes for the whole name: a cut never splits a valid UTF-8
// sequence, or both halves would show as invalid. Returns the first piece's
// length, length itself when it is at most most, and more than 0 whenever
// length is.
std::size_t escape_piece(const char* name, std::size_t length, std::size_t most);
