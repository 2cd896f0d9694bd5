#include "utf16.h"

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
    std::size_t used = 0;
    while (*byte != 0) {
        const unsigned char lead = *byte++;
        char32_t code;
        unsigned more;
        char32_t least; // the lowest value this many bytes may carry (no overlong forms)
        if (lead < 0x80) {
            code = lead;
            more = 0;
            least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1Fu;
            more = 1;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0Fu;
            more = 2;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07u;
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        for (; more > 0; --more) {
            if ((*byte & 0xC0) != 0x80)
                return false; // a NUL ends the text here too
            code = code << 6 | (*byte++ & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF)
            return false;
        const std::size_t needed = code >= 0x10000 ? 2 : 1;
        if (out_size - used < needed + 1)
            return false;
        if (code >= 0x10000) {
            out[used++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[used++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[used++] = static_cast<char16_t>(code);
        }
    }
    if (used >= out_size)
        return false;
    out[used] = u'\0';
    return true;
}
