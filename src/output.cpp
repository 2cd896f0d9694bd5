#include "output.h"
#include "exit_status.h"

#include <cstring>

namespace {

// Large enough that a run printing tens of megabytes makes few writes, small
// enough to stay in the cache while it fills.
char buffer[output_buffer_size];
std::size_t used;
bool terminal;
// A write failed: the rest of the run's output is dropped, and the run's end
// reports it.
bool lost;
std::size_t line_end_length = std::strlen(output_line_end);

void write_buffer()
{
    if (used > 0 && !lost)
        lost = !write_output(buffer, used, terminal);
    used = 0;
}

void append(const char* bytes, std::size_t size)
{
    while (size > sizeof buffer - used) {
        const std::size_t part = sizeof buffer - used;
        std::memcpy(buffer + used, bytes, part);
        used += part;
        bytes += part;
        size -= part;
        write_buffer();
    }
    std::memcpy(buffer + used, bytes, size);
    used += size;
}

void end_line()
{
    append(output_line_end, line_end_length);
    if (terminal)
        write_buffer();
}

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

void open_output()
{
    terminal = output_is_terminal();
}

void output_text(const char* text)
{
    for (const char* end; (end = std::strchr(text, '\n')) != nullptr; text = end + 1) {
        append(text, static_cast<std::size_t>(end - text));
        end_line();
    }
    append(text, std::strlen(text));
}

void output_count(std::size_t count)
{
    char digits[24];
    char* first = digits + sizeof digits;
    do
        *--first = static_cast<char>('0' + count % 10);
    while ((count /= 10) != 0);
    append(first, static_cast<std::size_t>(digits + sizeof digits - first));
}

void output_name(const char* name)
{
    std::size_t length = std::strlen(name);
    if (!terminal) {
        append(name, length);
        return;
    }
    // Escaped straight into the buffer, a piece at a time for a name longer
    // than any file system allows.
    constexpr std::size_t piece = 1024;
    while (length > 0) {
        std::size_t size = length < piece ? length : piece;
        // Never cut a valid UTF-8 sequence in two: both halves would show as
        // invalid. Only a sequence that starts in the last three bytes can
        // cross the cut, and only past continuation bytes: stray ones after
        // a whole sequence must not move the cut into it.
        const auto* bytes = reinterpret_cast<const unsigned char*>(name);
        for (std::size_t back = 1; size < length && back <= 3; ++back) {
            const std::size_t start = size - back;
            if (utf8_sequence(bytes + start, length - start) > back) {
                size = start;
                break;
            }
            if ((bytes[start] & 0xC0) != 0x80)
                break;
        }
        if (size * escaped_bytes_per_byte > sizeof buffer - used)
            write_buffer();
        used += escape_name(name, size, buffer + used);
        name += size;
        length -= size;
    }
}

void output_match(const char* first, const char* second)
{
    output_match_sized(first, std::strlen(first), second, std::strlen(second));
}

void output_match_sized(const char* first, std::size_t first_length, const char* second,
                        std::size_t second_length)
{
    static const char matches[] = " matches ";
    constexpr std::size_t matches_length = sizeof matches - 1;
    if (!terminal) {
        if (first_length + matches_length + second_length + line_end_length <=
            sizeof buffer - used) {
            char* out = buffer + used;
            std::memcpy(out, first, first_length);
            out += first_length;
            std::memcpy(out, matches, matches_length);
            out += matches_length;
            std::memcpy(out, second, second_length);
            out += second_length;
            std::memcpy(out, output_line_end, line_end_length);
            used = static_cast<std::size_t>(out + line_end_length - buffer);
            return;
        }
    }
    output_name(first);
    append(matches, matches_length);
    output_name(second);
    end_line();
}

void flush_output()
{
    write_buffer();
}

int close_output(int status)
{
    write_buffer();
    if (!close_standard_output())
        lost = true;
    if (!lost)
        return status;
    write_error("Cannot write output\n");
    return status == status_completed ? status_output_lost : status;
}
