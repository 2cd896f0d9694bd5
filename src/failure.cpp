#include "failure.h"
#include "exit_status.h"
#include "icon_file.h"
#include "output.h"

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

// "MESSAGE NAME", a line of its own; the name as output_name shows it.
[[noreturn]] void exit_with_name(const char* message, const char* file_name, int status)
{
    output_text(message);
    output_name(file_name);
    output_text("\n");
    exit_icomatch(status);
}

} // namespace

void exit_no_space()
{
    output_text("Cannot allocate space\n");
    exit_icomatch(status_no_memory);
}

void exit_load_failure(const char* file_name, const load_failure& failure)
{
    char system_words[512];
    if (failure.kind == load_failure_kind::cannot_open ||
        failure.kind == load_failure_kind::read_error)
        describe_icon_file_error(failure.error, system_words, sizeof system_words);
    switch (failure.kind) {
    case load_failure_kind::cannot_open:
        report_why("cannot open ", file_name, system_words);
        break;
    case load_failure_kind::not_regular:
        report_why("cannot open ", file_name, "not a regular file");
        break;
    case load_failure_kind::read_error:
        report_why("cannot read ", file_name, system_words);
        break;
    case load_failure_kind::grew:
        report_why("cannot read ", file_name, "the file grew while it was read");
        break;
    case load_failure_kind::shrank:
        report_why("cannot read ", file_name, "the file shrank while it was read");
        break;
    case load_failure_kind::none:
    case load_failure_kind::no_memory:
        exit_no_space();
    }
    if (failure.kind == load_failure_kind::cannot_open ||
        failure.kind == load_failure_kind::not_regular)
        exit_with_name("Cannot open ", file_name, status_cannot_open);
    exit_with_name("Cannot read ", file_name, status_cannot_read);
}
