// UTF-8 read one character at a time: the one reading of it that the
// terminal's escapes (terminal_escape.h) and the conversion to UTF-16
// (utf16.h) share, so that both take the same bytes for a character.
// Portable.
#pragma once

#include <cstddef>

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at s,
// where left bytes (at least 1) are, with its code point in *code; or 0,
// *code left as it was, when none starts there: a byte that leads nothing,
// a continuation byte missing or out of its range, an overlong form, a code
// point past U+10FFFF, or a UTF-16 surrogate (U+D800-U+DFFF) unless
// surrogates is set (utf16_to_utf8 writes a lone one in its three-byte form,
// and utf8_to_utf16 takes it back).
inline std::size_t utf8_sequence(const unsigned char* s, std::size_t left, bool surrogates,
                                 char32_t* code)
{
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    // The range of the byte after the lead, which rules out the overlong
    // forms, the surrogates and what lies past U+10FFFF; every later
    // continuation byte is 0x80-0xBF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED && !surrogates)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || s[1] < low || s[1] > high)
        return 0;
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i > 1 && (s[i] < 0x80 || s[i] > 0xBF))
            return 0;
        value = value << 6 | (s[i] & 0x3Fu);
    }
    *code = value;
    return length;
}
