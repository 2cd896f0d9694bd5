// Comparing texts of many lines so that a wrong one fails fast and small,
// for the tests of every platform.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Whether two texts hold the same lines. When they differ, says how many lines
// each has and shows the first line that differs (cut to 200 bytes) instead
// of both texts whole: a wrong megabyte of output fails small and at once.
testing::AssertionResult same_lines(const std::string& actual, const std::string& expected);

// text with each "\n" in it written as line_end: an expected output written
// once, for the line end of the platform under test.
std::string with_line_ends(const std::string& text, const char* line_end);
