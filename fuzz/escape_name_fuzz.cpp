// Names shown on a terminal (escape_name, and output_name on a terminal):
// - the output holds no control character (C0, DEL, C1) and is valid UTF-8,
//   so nothing reaches a terminal raw that it would act on;
// - every input byte is accounted for: undoing the escapes gives the name
//   back, byte for byte;
// - the output is exactly what a plain escaper written here makes: valid,
//   printable UTF-8 passes unchanged, and nothing else is escaped;
// - no write past the exact-size buffer the header promises is enough
//   (escaped_bytes_per_byte a byte), and output_name on a terminal, which
//   escapes a long name a piece at a time, writes the same bytes as one
//   escape_name of the whole name; elsewhere it writes the name raw; and
//   a match line shows each name the same way.
#include "fuzz_support.h"
#include "output.h"
#include "terminal_escape.h"
#include "utf8_reference.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr const char* target = "escape_name";

std::string hex_escape(unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    return {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
}

std::string reference_escape(const unsigned char* s, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size;) {
        std::size_t n;
        const char32_t code = decode_utf8(s + i, size - i, &n);
        if (n == 0) {
            out += hex_escape(s[i++]);
            continue;
        }
        if (n == 1) {
            const char* named = nullptr;
            switch (code) {
            case 0x07:
                named = "\\a";
                break;
            case 0x08:
                named = "\\b";
                break;
            case 0x09:
                named = "\\t";
                break;
            case 0x0A:
                named = "\\n";
                break;
            case 0x0B:
                named = "\\v";
                break;
            case 0x0C:
                named = "\\f";
                break;
            case 0x0D:
                named = "\\r";
                break;
            case 0x1B:
                named = "\\e";
                break;
            case 0x5C:
                named = "\\\\";
                break;
            }
            if (named != nullptr)
                out += named;
            else if (code < 0x20 || code == 0x7F)
                out += hex_escape(s[i]);
            else
                out += static_cast<char>(s[i]);
            ++i;
            continue;
        }
        if (code >= 0x80 && code <= 0x9F) {
            for (std::size_t k = 0; k < n; ++k)
                out += hex_escape(s[i + k]);
        } else {
            out.append(reinterpret_cast<const char*>(s + i), n);
        }
        i += n;
    }
    return out;
}

// Valid UTF-8 with no C0, DEL or C1 control in it.
bool safe_for_terminal(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n;
        const char32_t code = decode_utf8(s + i, text.size() - i, &n);
        if (n == 0 || code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return false;
        i += n;
    }
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Undoes the escapes; false when the text holds a backslash that starts
// none of them.
bool unescape(const std::string& text, std::string* out)
{
    static const std::string named = "abtnvfre\\";
    static const std::string bytes = "\a\b\t\n\v\f\r\x1b\\";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (i + 1 >= text.size())
            return false;
        const std::size_t which = named.find(text[i + 1]);
        if (which != std::string::npos) {
            *out += bytes[which];
            ++i;
            continue;
        }
        if (text[i + 1] != 'x' || i + 3 >= text.size())
            return false;
        const int high = hex_value(text[i + 2]);
        const int low = hex_value(text[i + 3]);
        if (high < 0 || low < 0)
            return false;
        *out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);

    // Exactly the room the header promises, on the heap, so that one byte
    // past it is an AddressSanitizer report.
    const std::size_t room = size * escaped_bytes_per_byte;
    const std::unique_ptr<char[]> out(new char[room]);
    const std::size_t written = escape_name(name.data(), size, out.get());
    FUZZ_CHECK(target, written <= room);
    const std::string escaped(out.get(), written);

    FUZZ_CHECK(target, safe_for_terminal(escaped));
    std::string undone;
    FUZZ_CHECK(target, unescape(escaped, &undone));
    FUZZ_CHECK(target, undone == name);
    FUZZ_CHECK(target, escaped == reference_escape(data, size));

    // output_name takes a C string: the name up to its first NUL.
    const std::string c_name = name.substr(0, name.find('\0'));
    for (const bool terminal : {true, false}) {
        captured_output.clear();
        captured_terminal = terminal;
        captured_terminal_mismatch = false;
        open_output();
        output_name(c_name.c_str());
        flush_output();
        FUZZ_CHECK(target, !captured_terminal_mismatch);
        if (terminal)
            FUZZ_CHECK(target,
                       captured_output ==
                           reference_escape(reinterpret_cast<const unsigned char*>(c_name.data()),
                                            c_name.size()));
        else
            FUZZ_CHECK(target, captured_output == c_name);

        // A match line: each name as output_name shows it, one line end.
        captured_output.clear();
        output_match(c_name.c_str(), "b.ico");
        flush_output();
        FUZZ_CHECK(target, !captured_terminal_mismatch);
        const std::string shown =
            terminal ? reference_escape(reinterpret_cast<const unsigned char*>(c_name.data()),
                                        c_name.size())
                     : c_name;
        FUZZ_CHECK(target, captured_output == shown + " matches b.ico\n");
    }
    return 0;
}
