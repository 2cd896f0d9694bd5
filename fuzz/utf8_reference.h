// The fuzz targets' own UTF-8 decoder, the reference that the tool's one
// reading of UTF-8 (src/utf8.h, behind escape_name and utf8_to_utf16) is
// held against. A second decoder on purpose: a reference that called the
// tool's would agree with any fault in it. So it is written from the
// definition, decoding any lead's bits and then ruling out what the code
// point may not be (overlong, past U+10FFFF, a surrogate), where the tool
// checks each byte against its range, and it shares no code with the tool.
#pragma once

#include <cstddef>
#include <cstdint>

// The code point of the sequence that starts at s (left bytes there) and
// its length in *length; or 0 in *length when no sequence of well-formed
// UTF-8 starts there. With surrogates set, the three-byte forms of
// U+D800-U+DFFF count as well formed too.
inline char32_t decode_utf8(const unsigned char* s, std::size_t left, std::size_t* length,
                            bool surrogates = false)
{
    *length = 0;
    const unsigned lead = s[0];
    std::size_t n;
    char32_t code;
    char32_t least;
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        n = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (s[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF)
        return 0;
    if (!surrogates && code >= 0xD800 && code <= 0xDFFF)
        return 0;
    *length = n;
    return code;
}
