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
