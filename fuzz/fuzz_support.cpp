#include "fuzz_support.h"
#include "output.h"

#include <cstdio>
#include <cstdlib>

std::string captured_output;
bool captured_terminal;
bool captured_terminal_mismatch;

void property_failed(const char* target, const char* what)
{
    std::fprintf(stderr, "\n%s: property failed: %s\n", target, what);
    std::abort();
}

// The platform part of output.h. Linking these here keeps output_posix.cpp
// out of the fuzz targets: every symbol it defines is defined here first.

const char output_line_end[] = "\n";

bool output_is_terminal()
{
    return captured_terminal;
}

bool write_output(const char* bytes, std::size_t size, bool terminal)
{
    if (terminal != captured_terminal)
        captured_terminal_mismatch = true;
    captured_output.append(bytes, size);
    return true;
}

bool close_standard_output()
{
    return true;
}

void write_error(const char* text)
{
    std::fputs(text, stderr);
}
