#include "failure.h"
#include "exit_status.h"
#include "icon_file.h"
#include "output.h"
#include "terminal_escape.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whatever is buffered is written first, and a lost output is reported as
// close_output (output.h) says.
[[noreturn]] void exit_icomatch(int status)
{
    std::exit(close_output(status));
}

// "icomatch: WHAT NAME: REASON", a line of its own on standard error. The
// name is escaped as a terminal would be given it: standard error is read
// by people, most often on a terminal.
void report_why(const char* what, const char* file_name, const char* reason)
{
    const std::size_t length = std::strlen(file_name);
    char line[1024 + 766 * escaped_bytes_per_byte];
    std::size_t used = 0;
    const auto append = [&line, &used](const char* text, std::size_t size) {
        size = size < sizeof line - 2 - used ? size : sizeof line - 2 - used;
        std::memcpy(line + used, text, size);
        used += size;
    };
    append("icomatch: ", 10);
    append(what, std::strlen(what));
    if (length <= 766) {
        used += escape_name(file_name, length, line + used);
    } else {
        append(file_name, length);
    }
    append(": ", 2);
    append(reason, std::strlen(reason));
    line[used++] = '\n';
    line[used] = '\0';
    write_error(line);
}

// "MESSAGE NAME", a line of its own; the name as output_name shows it. It
// is written out before the reason goes to standard error, so that on a
// terminal the reason follows the message it explains.
void output_with_name(const char* message, const char* file_name)
{
    output_text(message);
    output_name(file_name);
    output_text("\n");
    flush_output();
}

} // namespace

namespace {

// "Cannot allocate space", then why on standard error, after it.
[[noreturn]] void exit_no_space_saying(const char* why)
{
    output_text("Cannot allocate space\n");
    flush_output();
    write_error(why);
    exit_icomatch(status_no_memory);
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
    exit_no_space_saying(line);
}

void exit_load_failure(const char* file_name, const load_failure& failure)
{
    const char* reason = nullptr;
    char system_words[512];
    switch (failure.kind) {
    case load_failure_kind::cannot_open:
    case load_failure_kind::read_error:
        describe_icon_file_error(failure.error, system_words, sizeof system_words);
        reason = system_words;
        break;
    case load_failure_kind::not_regular:
        reason = "not a regular file";
        break;
    case load_failure_kind::grew:
        reason = "the file grew while it was read";
        break;
    case load_failure_kind::shrank:
        reason = "the file shrank while it was read";
        break;
    // none is ruled out by the contract: it ends as memory does, blaming no file.
    case load_failure_kind::none:
    case load_failure_kind::no_memory: {
        output_text("Cannot allocate space\n");
        flush_output();
        char words[64];
        std::snprintf(words, sizeof words, "no memory for its %llu bytes", failure.length);
        report_why("cannot load ", file_name, words);
        exit_icomatch(status_no_memory);
    }
    }
    const bool open_failed = failure.kind == load_failure_kind::cannot_open ||
                             failure.kind == load_failure_kind::not_regular;
    output_with_name(open_failed ? "Cannot open " : "Cannot read ", file_name);
    report_why(open_failed ? "cannot open " : "cannot read ", file_name, reason);
    exit_icomatch(open_failed ? status_cannot_open : status_cannot_read);
}
