// The Windows half of the tests' support: the icomatch binary run in a child
// process whose output is collected, and Windows paths for UTF-8 names.
#pragma once

#include "test_files.h"

#include <string>

struct child_result {
    std::string out; // at most child_output_cap bytes
    std::string err;
    unsigned long status; // the exit code
    // The child outlived its time limit and was ended (status 142); this
    // fails the running test already.
    bool timed_out = false;
};

// A child that prints more than this fails its case without filling memory.
inline constexpr std::size_t child_output_cap = std::size_t{1} << 20;

// Where the child's standard output goes.
enum class child_output {
    captured, // into child_result::out
    closed,   // no standard output handle at all
    vanished, // a pipe whose reading end is closed before the child starts
};

// Runs the icomatch binary under test in dir (UTF-8), killed after 60 s.
child_result run_icomatch_in(const std::string& dir, child_output output = child_output::captured);

// Runs binary (a path beside this test program, as ICOMATCH_BINARY_FROM_TESTS
// is) with arguments in dir; it is ended after time_limit_ms milliseconds
// whether or not it has closed its output, and what it wrote until then is
// kept.
child_result run_program_in(const std::string& dir, const std::wstring& binary,
                            const std::wstring& arguments, child_output output,
                            unsigned long time_limit_ms);

// This test program's own path.
std::wstring test_program();

// The directory of the bundled samples.
std::string examples_dir();

// dir/name as a Windows path.
std::wstring wide_path(const std::string& dir, const std::string& name);
