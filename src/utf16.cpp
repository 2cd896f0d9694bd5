/*
 * Converts names between UTF-16 and UTF-8, keeping lone surrogates as their three-byte forms so
 * that a round trip gives back the same units. utf8_to_utf16 reads through utf8_sequence with
 * surrogates accepted, so it takes back what utf16_to_utf8 writes.
 */
#include "utf16.h"
#include "utf8.h"

#include <cstring>

namespace {

bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char continuation(char32_t code, unsigned shift)
{
    return static_cast<char>(0x80 | ((code >> shift) & 0x3F));
}

} // namespace

std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out)
{
    char* const start = out;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = units[i];
        // Only a high unit followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. Any other surrogate falls through as its own value and takes the
        // three-byte branch.
        if (is_high_surrogate(code) && i + 1 < count && is_low_surrogate(units[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xC0 | (code >> 6));
            *out++ = continuation(code, 0);
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (code >> 12));
            *out++ = continuation(code, 6);
            *out++ = continuation(code, 0);
        } else {
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = continuation(code, 12);
            *out++ = continuation(code, 6);
            *out++ = continuation(code, 0);
        }
    }
    return static_cast<std::size_t>(out - start);
}

bool utf8_to_utf16(const char* text, char16_t* out, std::size_t out_size)
{
    const auto* byte = reinterpret_cast<const unsigned char*>(text);
    std::size_t left = std::strlen(text);
    std::size_t used = 0;
    while (left > 0) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(byte, left, true, &code);
        const std::size_t needed = code >= 0x10000 ? 2 : 1;
        // Asking for needed + 1 keeps a unit free for the NUL, so used stays below out_size after
        // every character.
        if (length == 0 || out_size - used < needed + 1)
            return false;
        if (code >= 0x10000) {
            // The reverse split: 0x1F600 - 0x10000 = 0xF600, whose top ten bits give D83D and
            // whose low ten give DE00.
            out[used++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[used++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[used++] = static_cast<char16_t>(code);
        }
        byte += length;
        left -= length;
    }
    // This is reached with used at out_size only when the text is empty and out_size is 0.
    if (used >= out_size)
        return false;
    out[used] = u'\0';
    return true;
}
