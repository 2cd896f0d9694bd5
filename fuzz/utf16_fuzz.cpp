// Names between UTF-8 and UTF-16 (utf16.h). The first byte picks a room, the
// rest is read both as UTF-8 text and as UTF-16 units:
// - UTF-8 to UTF-16 succeeds exactly when the text is well formed (three-
//   byte surrogate forms allowed, as the header says) and fits the room,
//   and then gives exactly the units a plain decoder written here gives;
//   every other text is refused alike, with false;
// - those units back to UTF-8 give the text again, byte for byte, unless it
//   spelled a surrogate pair as two three-byte forms (which comes back as
//   the one four-byte form);
// - any units to UTF-8 give exactly the bytes written here (WTF-8), and
//   back give the very units;
// - every buffer is on the heap at exactly the size the header promises is
//   enough, so a write past it is an AddressSanitizer report.
#include "fuzz_support.h"
#include "utf16.h"
#include "utf8_reference.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* target = "utf16";

// The units of a NUL-free text, or false when it is not well formed.
bool reference_decode(const std::string& text, std::u16string* units)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n;
        const char32_t code = decode_utf8(s + i, text.size() - i, &n, true);
        if (n == 0)
            return false;
        if (code >= 0x10000) {
            *units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            *units += static_cast<char16_t>(code);
        }
        i += n;
    }
    return true;
}

void append_utf8(char32_t code, std::string* out)
{
    if (code < 0x80) {
        *out += static_cast<char>(code);
        return;
    }
    if (code < 0x800) {
        *out += static_cast<char>(0xC0 | code >> 6);
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | code >> 12);
        *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | code >> 18);
        *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    }
    *out += static_cast<char>(0x80 | (code & 0x3F));
}

// WTF-8: pairs joined, lone surrogates as their own three bytes.
std::string reference_encode(const std::u16string& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10 | (units[i + 1] - 0xDC00));
            ++i;
        }
        append_utf8(code, &out);
    }
    return out;
}

// Whether the text spells a surrogate pair as two three-byte forms, a high
// one right before a low one.
bool has_split_pair(const std::u16string& units, const std::string& text)
{
    return reference_encode(units) != text;
}

std::string to_utf8(const std::u16string& units)
{
    const std::size_t room = units.size() * utf8_bytes_per_utf16_unit;
    const std::unique_ptr<char[]> out(new char[room]);
    const std::size_t written = utf16_to_utf8(units.data(), units.size(), out.get());
    FUZZ_CHECK(target, written <= room);
    return {out.get(), written};
}

// utf8_to_utf16 into exactly out_size units; the units without their NUL,
// or false.
bool to_utf16(const std::string& text, std::size_t out_size, std::u16string* units)
{
    const std::unique_ptr<char16_t[]> out(new char16_t[out_size]);
    if (!utf8_to_utf16(text.c_str(), out.get(), out_size))
        return false;
    std::size_t count = 0;
    while (count < out_size && out[count] != u'\0')
        ++count;
    FUZZ_CHECK(target, count < out_size); // the NUL is there
    units->assign(out.get(), count);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned room_pick = data[0];
    ++data;
    --size;

    // As UTF-8: the text up to its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    std::u16string expected;
    const bool valid = reference_decode(text, &expected);
    const std::size_t needed = expected.size() + 1;
    // The exact room, one unit short, or some other room.
    std::size_t out_size = needed;
    if (room_pick % 4 == 1)
        out_size = needed - 1;
    else if (room_pick % 4 == 2)
        out_size = room_pick / 4;
    else if (room_pick % 4 == 3)
        out_size = text.size() + 1 + room_pick / 4;
    std::u16string units;
    const bool converted = to_utf16(text, out_size, &units);
    FUZZ_CHECK(target, converted == (valid && needed <= out_size));
    if (converted) {
        FUZZ_CHECK(target, units == expected);
        const std::string back = to_utf8(units);
        FUZZ_CHECK(target, back == reference_encode(units));
        if (!has_split_pair(units, text))
            FUZZ_CHECK(target, back == text);
    }

    // As UTF-16 units, two bytes each, in this processor's order; a NUL unit
    // would end the text on the way back, so it stands for U+0001.
    std::u16string any((size / 2), u'\0');
    for (std::size_t i = 0; i < any.size(); ++i) {
        const auto unit = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
        any[i] = unit == 0 ? u'\x01' : unit;
    }
    const std::string wtf8 = to_utf8(any);
    FUZZ_CHECK(target, wtf8 == reference_encode(any));
    std::u16string again;
    FUZZ_CHECK(target, to_utf16(wtf8, any.size() + 1, &again));
    FUZZ_CHECK(target, again == any);
    return 0;
}
