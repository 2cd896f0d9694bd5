/*
 * Renders a file name for a terminal. escape_name walks the name one UTF-8 sequence at a time
 * through utf8_sequence, with surrogates refused: it copies valid multi-byte characters and writes
 * C escapes for everything else. escape_piece picks where a long name may be cut, so that escaping
 * its pieces gives the same bytes as escaping the whole name.
 */
#include "terminal_escape.h"
#include "utf8.h"

#include <cstring>

std::size_t escape_name(const char* name, std::size_t length, char* out)
{
    static const char hex[] = "0123456789abcdef";
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    const unsigned char* const end = s + length;
    char* o = out;
    const auto escape_byte = [&o](unsigned char c) {
        *o++ = '\\';
        *o++ = 'x';
        *o++ = hex[c >> 4];
        *o++ = hex[c & 0xF];
    };
    while (s < end) {
        char32_t code = 0;
        const std::size_t sequence =
            utf8_sequence(s, static_cast<std::size_t>(end - s), false, &code);
        // No valid sequence starts here, so only this byte is escaped, and the scan resumes at the
        // next byte, which may start a valid sequence.
        if (sequence == 0) {
            escape_byte(*s++);
            continue;
        }
        // U+0080-U+009F, the C1 controls: some terminals act on them too.
        if (code >= 0x80 && code <= 0x9F) {
            // Both bytes of the two-byte form are escaped, so U+0085 becomes \xc2\x85.
            escape_byte(*s++);
            escape_byte(*s++);
            continue;
        }
        if (sequence > 1) {
            std::memcpy(o, s, sequence);
            o += sequence;
            s += sequence;
            continue;
        }
        const unsigned char c = *s++;
        char named;
        switch (c) {
        case '\a':
            named = 'a';
            break;
        case '\b':
            named = 'b';
            break;
        case '\t':
            named = 't';
            break;
        case '\n':
            named = 'n';
            break;
        case '\v':
            named = 'v';
            break;
        case '\f':
            named = 'f';
            break;
        case '\r':
            named = 'r';
            break;
        case 0x1B:
            named = 'e';
            break;
        case '\\':
            named = '\\';
            break;
        default:
            // The other C0 controls and DEL have no letter and are written as \xNN; printable
            // ASCII is copied as it is.
            if (c < 0x20 || c == 0x7F)
                escape_byte(c);
            else
                *o++ = static_cast<char>(c);
            continue;
        }
        *o++ = '\\';
        *o++ = named;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t escape_piece(const char* name, std::size_t length, std::size_t most)
{
    if (length <= most)
        return length;
    // Only a sequence that starts in the last three bytes before the cut can
    // cross it, and only past continuation bytes: stray ones after a whole
    // sequence must not move the cut into it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    for (std::size_t back = 1; back <= 3; ++back) {
        // The rule most > 3 keeps this subtraction from wrapping. With most 10 and a three-byte
        // sequence at offset 9, back 1 finds length 3 > 1 and cuts at 9.
        const std::size_t start = most - back;
        char32_t code = 0;
        if (utf8_sequence(bytes + start, length - start, false, &code) > back)
            return start;
        if ((bytes[start] & 0xC0) != 0x80)
            break;
    }
    return most;
}
