#include "progress.h"
#include "output.h"
#include "terminal_escape.h"

#include <algorithm>
#include <cstring>

namespace {

// The most columns the line takes, however wide the terminal: the count
// and a long name, and little to write four times a second.
constexpr std::size_t most_columns = 400;

// Taken for a terminal that cannot tell its width: the width terminals
// start with.
constexpr std::size_t usual_columns = 80;

// A line as it goes to the terminal, and the columns it takes at most: a
// character beyond ASCII is counted as two, the most any takes (a wide one,
// or one a terminal set for East Asian text shows wide), so that a line cut
// to the terminal's width never wraps, whatever the terminal's fonts and
// settings. Every column holds at most two bytes (four for a character
// counted as two).
struct progress_line {
    char text[2 * most_columns];
    std::size_t size = 0;
    std::size_t columns = 0;
    std::size_t most = 0; // the columns it may take
    bool cut = false;     // something did not fit: nothing more is added
};

// The bytes of the UTF-8 character that lead begins.
std::size_t character_bytes(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Appends the size bytes at text (ASCII, or UTF-8 with every byte a terminal
// would act on escaped) as far as whole characters fit in the line's
// columns.
void append(progress_line* line, const char* text, std::size_t size)
{
    for (std::size_t at = 0; at < size && !line->cut;) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t bytes = std::min(character_bytes(lead), size - at);
        const std::size_t columns = lead < 0x80 ? 1 : 2;
        if (line->columns + columns > line->most) {
            line->cut = true;
            break;
        }
        std::memcpy(line->text + line->size, text + at, bytes);
        line->size += bytes;
        line->columns += columns;
        at += bytes;
    }
}

void append(progress_line* line, const char* text)
{
    append(line, text, std::strlen(text));
}

void append_count(progress_line* line, std::size_t count)
{
    char digits[decimal_digits_most];
    append(line, digits, static_cast<std::size_t>(put_decimal(digits, count) - digits));
}

// An empty line as wide as standard error's terminal lets it be, less its
// last column: some terminals and consoles move to the next line as soon as
// that one is written.
progress_line empty_line()
{
    std::size_t width = error_terminal_columns();
    if (width == 0)
        width = usual_columns;
    progress_line line;
    line.most = std::min(width - 1, most_columns);
    return line;
}

struct pass_progress {
    bool on = false; // standard error is a terminal, and the pass runs
    progress_kind kind = progress_kind::loading;
    std::size_t total = 0;     // steps counted
    std::uint64_t started = 0; // when the pass began
    std::uint64_t written = 0; // when the line was last written; 0: never
    std::size_t shown = 0;     // the columns of the line on the screen; 0: none
};

pass_progress progress;

// The line on the screen, when progress.shown is not 0.
progress_line on_screen;

// Whether the line may be written at now: the pass has run long enough, and
// the last write was long enough ago. The interval holds even when the line
// was erased for another line since, so that a pass that prints often does
// not flicker.
bool line_due(std::uint64_t now)
{
    return now - progress.started >= progress_delay_ms &&
           (progress.written == 0 || now - progress.written >= progress_interval_ms);
}

// Writes line over the one on the screen, at its start ("\r"); blanks cover
// what a longer line before it leaves. The line already there is left be.
void show(const progress_line& line, std::uint64_t now)
{
    if (progress.shown != 0 && line.size == on_screen.size &&
        std::memcmp(line.text, on_screen.text, line.size) == 0)
        return;
    char bytes[1 + sizeof line.text + most_columns];
    bytes[0] = '\r';
    std::memcpy(bytes + 1, line.text, line.size);
    std::size_t size = 1 + line.size;
    if (progress.shown > line.columns) {
        std::memset(bytes + size, ' ', progress.shown - line.columns);
        size += progress.shown - line.columns;
    }
    write_progress(bytes, size);
    progress.shown = line.columns;
    progress.written = now;
    on_screen = line;
}

} // namespace

void start_progress(progress_kind kind, std::size_t total)
{
    finish_progress();
    // Asked at each pass (two a run at most): a pass may start many times
    // in one process, in the tests, each time on other streams.
    if (!error_is_terminal())
        return;
    progress.on = true;
    progress.kind = kind;
    progress.total = total;
    progress.started = monotonic_milliseconds();
    progress.written = 0;
}

void note_progress(std::size_t done)
{
    if (!progress.on)
        return;
    const std::uint64_t now = monotonic_milliseconds();
    if (!line_due(now))
        return;
    progress_line line = empty_line();
    append(&line, progress.kind == progress_kind::loading ? "Loaded " : "Compared ");
    append_count(&line, done);
    append(&line, " of ");
    append_count(&line, progress.total);
    append(&line, " icons");
    show(line, now);
}

void note_load_waiting(const char* file_name)
{
    if (!progress.on)
        return;
    const std::uint64_t now = monotonic_milliseconds();
    if (!line_due(now))
        return;
    progress_line line = empty_line();
    append(&line, "Waiting for ");
    // Only as much of the name is escaped as could fit: every byte of it
    // takes half a column at least.
    static char escaped[2 * most_columns * escaped_bytes_per_byte];
    const std::size_t piece = escape_piece(file_name, std::strlen(file_name), 2 * most_columns);
    append(&line, escaped, escape_name(file_name, piece, escaped));
    append(&line, ": in use by another program");
    show(line, now);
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
    char blank[2 + most_columns];
    const std::size_t columns = progress.shown;
    blank[0] = '\r';
    std::memset(blank + 1, ' ', columns);
    blank[1 + columns] = '\r';
    progress.shown = 0;
    write_progress(blank, 2 + columns);
}
