// The Windows half of the tests' support: the icomatch binary run in a child
// process whose output is collected, and Windows paths for UTF-8 names.
#pragma once

#include "test_files.h"

#include <string>

struct child_result {
    std::string out; // at most child_output_cap bytes
    std::string err;
    unsigned long status; // the exit code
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

// The directory of the bundled samples.
std::string examples_dir();

// dir/name as a Windows path.
std::wstring wide_path(const std::string& dir, const std::string& name);
