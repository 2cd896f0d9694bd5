#include "progress.h"

#include <cstring>

namespace {

struct pass_progress {
    bool on = false; // standard error is a terminal, and the pass runs
    progress_kind kind = progress_kind::loading;
    std::size_t total = 0;     // steps counted
    std::uint64_t started = 0; // when the pass began
    std::uint64_t written = 0; // when the line was last written; 0: never
    std::size_t shown = 0;     // the length of the line on the screen; 0: none
};

pass_progress progress;

// Whether standard error is a terminal, asked once a run: it does not change,
// and a pass may start many times (the table loop, in the tests).
enum class terminal_answer : unsigned char { unknown, yes, no };
terminal_answer error_terminal = terminal_answer::unknown;

// Appends count in decimal at out; returns the end.
char* put_count(char* out, std::size_t count)
{
    char digits[24];
    char* first = digits + sizeof digits;
    do
        *--first = static_cast<char>('0' + count % 10);
    while ((count /= 10) != 0);
    const auto size = static_cast<std::size_t>(digits + sizeof digits - first);
    std::memcpy(out, first, size);
    return out + size;
}

char* put_text(char* out, const char* text)
{
    const std::size_t size = std::strlen(text);
    std::memcpy(out, text, size);
    return out + size;
}

} // namespace

std::size_t format_progress_line(progress_kind kind, std::size_t done, std::size_t total,
                                 char* text)
{
    char* out = put_text(text, kind == progress_kind::loading ? "Loaded " : "Compared ");
    out = put_count(out, done);
    out = put_text(out, " of ");
    out = put_count(out, total);
    out = put_text(out, " icons");
    *out = '\0';
    return static_cast<std::size_t>(out - text);
}

void start_progress(progress_kind kind, std::size_t total)
{
    finish_progress();
    if (error_terminal == terminal_answer::unknown)
        error_terminal = error_is_terminal() ? terminal_answer::yes : terminal_answer::no;
    if (error_terminal == terminal_answer::no)
        return;
    progress.on = true;
    progress.kind = kind;
    progress.total = total;
    progress.started = monotonic_milliseconds();
    progress.written = 0;
}

void note_load_progress(std::size_t loaded)
{
    note_progress(loaded);
}

void note_progress(std::size_t done)
{
    if (!progress.on)
        return;
    const std::uint64_t now = monotonic_milliseconds();
    // The interval holds even when the line was erased for another line
    // since, so that a pass that prints often does not flicker.
    if (now - progress.started < progress_delay_ms ||
        (progress.written != 0 && now - progress.written < progress_interval_ms))
        return;
    // "\r" and the line: the counts only grow, so each line covers the one
    // before it on the same line.
    char line[1 + progress_line_size];
    line[0] = '\r';
    const std::size_t length = format_progress_line(progress.kind, done, progress.total, line + 1);
    write_progress(line, 1 + length);
    progress.shown = length;
    progress.written = now;
}

void finish_progress()
{
    clear_progress();
    progress.on = false;
}

void clear_progress()
{
    if (progress.shown == 0)
        return;
    // Blanks over the line, then back to its start: every terminal and
    // console does this, where an erase sequence needs one that reads them.
    char blank[2 + progress_line_size];
    const std::size_t length = progress.shown;
    blank[0] = '\r';
    std::memset(blank + 1, ' ', length);
    blank[1 + length] = '\r';
    progress.shown = 0;
    write_progress(blank, 2 + length);
}
