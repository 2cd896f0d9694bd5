// The end-to-end runs that every platform makes alike, compiled into the
// test program of each: the same files give the same lines, and only the
// line end differs (output_line_end).
#pragma once

#include "test_cases.h"

#include <string>
#include <vector>

struct listing_case {
    const char* title;
    file_list files;
    // With "\n" line ends: each platform's test writes its own in their place.
    std::string expected_out;
    int expected_status;
};

// Shown by its title in test listings: GoogleTest looks for PrintTo beside
// the case, here in the global namespace.
using test_cases::PrintTo;

// Names that every file system the tests run on keeps apart (no two alike but
// for case) and lists as they are.
extern const std::vector<listing_case> listing_cases;

// Calls that every platform refuses alike: nothing on standard output, the
// platform's one line on standard error, status 2, and nothing searched.
// args are the arguments as the program receives them; each platform's test
// runs them in a directory whose own pairs, and a subdirectory's, would
// print if anything were searched.
struct refused_case {
    const char* title;
    std::vector<std::string> args;
};

extern const std::vector<refused_case> refused_arguments;
