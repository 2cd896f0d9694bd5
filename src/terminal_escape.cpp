#include "terminal_escape.h"

#include <cstring>

namespace {

// The length of the valid UTF-8 sequence that starts at s, of the left bytes
// there are, or 0 when none starts there.
std::size_t utf8_sequence(const unsigned char* s, std::size_t left)
{
    const auto in = [](unsigned char c, unsigned char low, unsigned char high) {
        return c >= low && c <= high;
    };
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return 1;
    if (in(lead, 0xC2, 0xDF))
        return left >= 2 && in(s[1], 0x80, 0xBF) ? 2 : 0;
    if (in(lead, 0xE0, 0xEF)) {
        // No overlong forms, and no UTF-16 surrogates.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return left >= 3 && in(s[1], low, high) && in(s[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        // No overlong forms, and nothing past U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && in(s[1], low, high) && in(s[2], 0x80, 0xBF) && in(s[3], 0x80, 0xBF) ? 4
                                                                                                : 0;
    }
    return 0;
}

} // namespace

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
        const std::size_t sequence = utf8_sequence(s, static_cast<std::size_t>(end - s));
        if (sequence == 0) {
            escape_byte(*s++);
            continue;
        }
        // U+0080-U+009F, the C1 controls: some terminals act on them too.
        if (sequence == 2 && s[0] == 0xC2 && s[1] <= 0x9F) {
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
        const std::size_t start = most - back;
        if (utf8_sequence(bytes + start, length - start) > back)
            return start;
        if ((bytes[start] & 0xC0) != 0x80)
            break;
    }
    return most;
}
