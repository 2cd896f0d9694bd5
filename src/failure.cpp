#include "failure.h"
#include "exit_status.h"
#include "output.h"

#include <cstdlib>

namespace {

// Whatever is buffered is written first, and a lost output is reported as
// close_output (output.h) says.
[[noreturn]] void exit_icomatch(int status)
{
    std::exit(close_output(status));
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

void exit_cannot_open(const char* file_name)
{
    exit_with_name("Cannot open ", file_name, status_cannot_open);
}

void exit_cannot_read(const char* file_name)
{
    exit_with_name("Cannot read ", file_name, status_cannot_read);
}
