#include "output.h"
#include "exit_status.h"
#include "progress.h"
#include "terminal_escape.h"

#include <cstring>

namespace {

// Bytes a line's head may be copied past its end (see copy_head).
constexpr std::size_t head_overrun = 32;

// Large enough that a run printing tens of megabytes makes few writes, small
// enough to stay in the cache while it fills. Only output_buffer_size bytes
// are ever written out; the rest is room for a head's overrun.
char buffer[output_buffer_size + head_overrun];
std::size_t used;
bool terminal;
// A write failed: the rest of the run's output is dropped, and the run's end
// reports it.
bool lost;
std::size_t line_end_length = std::strlen(output_line_end);

void write_buffer()
{
    static_assert(sizeof buffer - head_overrun == output_buffer_size);
    if (used > 0 && !lost) {
        clear_progress();
        lost = !write_output(buffer, used, terminal);
    }
    used = 0;
}

void append(const char* bytes, std::size_t size)
{
    while (size > output_buffer_size - used) {
        const std::size_t part = output_buffer_size - used;
        std::memcpy(buffer + used, bytes, part);
        used += part;
        bytes += part;
        size -= part;
        write_buffer();
    }
    std::memcpy(buffer + used, bytes, size);
    used += size;
}

// Copies size bytes, in at most two overlapping moves of a fixed size for the
// sizes of most names, without a library call: at a few dozen bytes a line,
// the call and its dispatch would cost more than the copy.
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t size)
{
    if (size > 32) {
        std::memcpy(to, from, size);
    } else if (size >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 0) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
}

// Appends the line end of this platform (one or two bytes) at out; returns
// where the line ends.
char* put_line_end(char* out)
{
    out[0] = output_line_end[0];
    if (line_end_length == 2)
        out[1] = output_line_end[1];
    return out + line_end_length;
}

void end_line()
{
    append(output_line_end, line_end_length);
    if (terminal)
        write_buffer();
}

} // namespace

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
    char digits[decimal_digits_most];
    append(digits, static_cast<std::size_t>(put_decimal(digits, count) - digits));
}

char* put_decimal(char* out, std::size_t count)
{
    char digits[decimal_digits_most];
    char* first = digits + sizeof digits;
    do
        *--first = static_cast<char>('0' + count % 10);
    while ((count /= 10) != 0);
    const auto size = static_cast<std::size_t>(digits + sizeof digits - first);
    std::memcpy(out, first, size);
    return out + size;
}

namespace {

// output_name for the length bytes at name, NUL-terminated or not.
void output_name_sized(const char* name, std::size_t length)
{
    if (!terminal) {
        append(name, length);
        return;
    }
    // Escaped straight into the buffer, a piece at a time for a name longer
    // than any file system allows. A piece takes at most 4 KiB escaped, a
    // sixty-fourth of the buffer: the buffer is written out at most once for
    // it, and keeps its writes large; a listed name (765 bytes at most) is
    // one piece.
    constexpr std::size_t piece = 1024;
    while (length > 0) {
        const std::size_t size = escape_piece(name, length, piece);
        if (size * escaped_bytes_per_byte > output_buffer_size - used)
            write_buffer();
        used += escape_name(name, size, buffer + used);
        name += size;
        length -= size;
    }
}

} // namespace

void output_name(const char* name)
{
    output_name_sized(name, std::strlen(name));
}

namespace {

const char matches[] = " matches ";
constexpr std::size_t matches_length = sizeof matches - 1;

// The head of the current first name's lines, "FIRST matches ", when it
// fits here, with room to copy it in whole steps of head_overrun past its end.
// 4096: any listed name (765 bytes at most, FILEFINDBUF) and " matches " fit.
constexpr std::size_t most_head = 4096;
char head[most_head + head_overrun];
std::size_t head_length; // 0: no head built; the lines take the whole way
const char* head_first;
std::size_t head_first_length;

// Copies the head to out in steps of head_overrun bytes, up to head_overrun - 1
// of them past its end: the head and the buffer both have that room, and the
// rest of the line is written over them.
void copy_head(char* out, std::size_t head_bytes)
{
    for (std::size_t at = 0; at < head_bytes; at += head_overrun)
        std::memcpy(out + at, head + at, head_overrun);
}

// The match line of the first_length and second_length bytes at first and
// second, which need not end in a NUL, built in place on the ordinary path:
// the way of every line that the head built once cannot take.
void match_line(const char* first, std::size_t first_length, const char* second,
                std::size_t second_length)
{
    if (!terminal) {
        if (first_length + matches_length + second_length + line_end_length <=
            output_buffer_size - used) {
            char* out = buffer + used;
            copy_bytes(out, first, first_length);
            out += first_length;
            std::memcpy(out, matches, matches_length);
            out += matches_length;
            copy_bytes(out, second, second_length);
            used = static_cast<std::size_t>(put_line_end(out + second_length) - buffer);
            return;
        }
    }
    output_name_sized(first, first_length);
    append(matches, matches_length);
    output_name_sized(second, second_length);
    end_line();
}

} // namespace

void output_match(const char* first, const char* second)
{
    match_line(first, std::strlen(first), second, std::strlen(second));
}

void output_match_first(const char* first, std::size_t first_length)
{
    head_first = first;
    head_first_length = first_length;
    head_length = 0;
    if (terminal || first_length + matches_length > most_head)
        return;
    std::memcpy(head, first, first_length);
    std::memcpy(head + first_length, matches, matches_length);
    head_length = first_length + matches_length;
}

void output_match_second(const char* second, std::size_t second_length)
{
    // Kept in locals: the bytes written through char pointers could alias
    // the globals, which would then be read again after every copy.
    const std::size_t head_bytes = head_length;
    const std::size_t start = used;
    const std::size_t line = head_bytes + second_length + line_end_length;
    // A line that would cross the buffer's end takes the whole way, which
    // fills the buffer to its end first, so the writes keep their size.
    if (head_bytes == 0 || line > output_buffer_size - start) {
        match_line(head_first, head_first_length, second, second_length);
        return;
    }
    char* out = buffer + start;
    copy_head(out, head_bytes);
    out += head_bytes;
    copy_bytes(out, second, second_length);
    put_line_end(out + second_length);
    used = start + line;
}

void output_match_seconds(const char* names, const std::uint16_t* lengths, std::uint32_t hits)
{
    const std::size_t head_bytes = head_length;
    const std::size_t end_bytes = line_end_length;
    // The most a line of this way writes: two steps of a head, a whole slot
    // and a line end; and a block has a line for each bit of hits. Where
    // they might not all fit, each line takes its own way, which splits a
    // line at the buffer's end.
    constexpr std::size_t most_line = 2 * head_overrun + name_slot + 2;
    constexpr std::size_t most_lines = 32;
    static_assert(sizeof hits * 8 == most_lines);
    if (head_bytes == 0 || head_bytes > 2 * head_overrun ||
        most_lines * most_line > output_buffer_size - used) {
        for (; hits != 0; hits &= hits - 1) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(hits));
            output_match_second(names + i * name_slot, lengths[i]);
        }
        return;
    }
    static_assert(most_head >= 2 * head_overrun && name_slot == head_overrun);
    char* out = buffer + used;
    const char end_first = output_line_end[0];
    const char end_second = output_line_end[end_bytes - 1];
    for (; hits != 0; hits &= hits - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(hits));
        std::memcpy(out, head, head_overrun);
        if (head_bytes > head_overrun)
            std::memcpy(out + head_overrun, head + head_overrun, head_overrun);
        out += head_bytes;
        std::memcpy(out, names + i * name_slot, name_slot);
        out += lengths[i];
        out[0] = end_first;
        out[end_bytes - 1] = end_second;
        out += end_bytes;
    }
    used = static_cast<std::size_t>(out - buffer);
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
