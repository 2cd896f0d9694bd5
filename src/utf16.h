// Names as the tool holds them (UTF-8) and as Windows takes them (UTF-16).
// Portable, so that every platform's tests check the conversion.
#pragma once

#include <cstddef>

// The most UTF-8 bytes that utf16_to_utf8 writes for one UTF-16 unit.
inline constexpr std::size_t utf8_bytes_per_utf16_unit = 3;

// Writes the UTF-8 form of units[0, count) to out, which has room for
// utf8_bytes_per_utf16_unit * count bytes, and returns how many bytes it
// wrote (no NUL is added). A surrogate that is not half of a pair is written
// as the three bytes of its own value, as WTF-8 does, rather than replaced:
// utf8_to_utf16 then gives back the very units, so a file whose name holds
// one can still be opened.
std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out);

// Writes the UTF-16 form of the NUL-terminated text, and a NUL unit, to out,
// which has room for out_size units. Returns false when it does not fit or
// the text is not UTF-8 (the three-byte forms of surrogates, as
// utf16_to_utf8 writes them, are accepted).
bool utf8_to_utf16(const char* text, char16_t* out, std::size_t out_size);
