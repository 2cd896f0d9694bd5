#include "failure.h"
#include "dir_search.h"
#include "exit_status.h"
#include "icon_file.h"
#include "output.h"
#include "terminal_escape.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The longest name the search lists.
constexpr std::size_t longest_name = sizeof FILEFINDBUF::achName - 1;

// Room for the system's words on a file's failure, and for a reason line's
// own words around the name and the reason ("icomatch: ", what, ": ", the
// line end).
constexpr std::size_t reason_size = 512;
constexpr std::size_t words_size = 64;

// Writes out what standard output holds, its message last, then the reason
// on standard error, and ends the run: where the two streams meet (a
// terminal, or one pipe or file, as `2>&1` makes them), the reason comes on
// the line after the message it explains. A lost output is reported as
// close_output (output.h) says.
[[noreturn]] void exit_saying(int status, const char* reason_line)
{
    flush_output();
    write_error(reason_line);
    std::exit(close_output(status));
}

struct reason_line {
    char text[words_size + longest_name * escaped_bytes_per_byte + reason_size];
};

// "icomatch: WHAT NAME: REASON", a line of its own. The name is escaped as a
// terminal would be given it: standard error is read by people, most often
// on a terminal.
reason_line why(const char* what, const char* file_name, const char* reason)
{
    reason_line line;
    std::size_t used = 0;
    // Cut short rather than overrun, though no word is ever that long.
    const auto append = [&line, &used](const char* text, std::size_t size) {
        size = std::min(size, sizeof line.text - 2 - used);
        std::memcpy(line.text + used, text, size);
        used += size;
    };
    append("icomatch: ", 10);
    append(what, std::strlen(what));
    const std::size_t length = std::strlen(file_name);
    used += escape_name(file_name, escape_piece(file_name, length, longest_name), line.text + used);
    append(": ", 2);
    append(reason, std::strlen(reason));
    line.text[used++] = '\n';
    line.text[used] = '\0';
    return line;
}

} // namespace

void exit_no_table(std::size_t count, std::size_t each)
{
    char line[160];
    if (count > SIZE_MAX / each)
        std::snprintf(line, sizeof line,
                      "icomatch: no memory for the table of %zu icons: more than this system "
                      "can address\n",
                      count);
    else
        std::snprintf(line, sizeof line,
                      "icomatch: no memory for the table of %zu icons (%zu bytes)\n", count,
                      count * each);
    output_text("Cannot allocate space\n");
    exit_saying(status_no_memory, line);
}

void exit_load_failure(const char* file_name, const load_failure& failure)
{
    char reason[reason_size];
    switch (failure.kind) {
    case load_failure_kind::cannot_open:
    case load_failure_kind::read_error:
        describe_icon_file_error(failure.error, reason, sizeof reason);
        break;
    case load_failure_kind::not_regular:
        std::snprintf(reason, sizeof reason, "not a regular file");
        break;
    case load_failure_kind::grew:
        std::snprintf(reason, sizeof reason, "the file grew while it was read");
        break;
    case load_failure_kind::shrank:
        std::snprintf(reason, sizeof reason, "the file shrank while it was read");
        break;
    // none is ruled out by the contract: it ends as memory does.
    case load_failure_kind::none:
    case load_failure_kind::no_memory:
        std::snprintf(reason, sizeof reason, "no memory for its %llu bytes", failure.length);
        output_text("Cannot allocate space\n");
        exit_saying(status_no_memory, why("cannot load ", file_name, reason).text);
    }
    const bool open_failed = failure.kind == load_failure_kind::cannot_open ||
                             failure.kind == load_failure_kind::not_regular;
    output_text(open_failed ? "Cannot open " : "Cannot read ");
    output_name(file_name);
    output_text("\n");
    exit_saying(open_failed ? status_cannot_open : status_cannot_read,
                why(open_failed ? "cannot open " : "cannot read ", file_name, reason).text);
}
