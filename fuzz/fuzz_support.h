// What the fuzz targets share: a failed property that libFuzzer keeps as a
// crash, and the run's standard output held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Ends the run with a message when a property does not hold. abort(), not
// an exception or a return: libFuzzer then saves the input as a crash and
// prints the line that replays it.
[[noreturn]] void property_failed(const char* target, const char* what);

#define FUZZ_CHECK(target, condition)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            property_failed(target, #condition);                                                   \
    } while (0)

// The fuzz targets link fuzz_support.cpp in place of output_posix.cpp: what
// the tool would write to standard output is appended to captured_output,
// and output_is_terminal() answers captured_terminal, so a target sees the
// very bytes a terminal would get without a terminal or a file between.
extern std::string captured_output;
extern bool captured_terminal;
// Whether every write of captured_output so far was marked for a terminal
// (write_output's third argument) exactly when captured_terminal was set.
extern bool captured_terminal_mismatch;

// The fuzz input read a byte at a time from its start, as a program of
// steps: past its end every byte reads as 0, so that any input is a whole
// program.
struct input_reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;

    bool done() const
    {
        return at >= size;
    }
    unsigned next()
    {
        return at < size ? data[at++] : 0;
    }
    unsigned next16()
    {
        return next() << 8 | next();
    }
};
