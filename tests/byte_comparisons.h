// What the equality classes' byte comparisons read, for the tests of their
// bound. The test program links its own first_difference
// (byte_comparisons.cpp): the library's own source compiled again under
// another name, called through a wrapper that counts while armed. The tool
// and the fuzz targets link the library's.
#pragma once

#include <cstddef>
#include <cstdint>

struct byte_comparisons {
    std::uint64_t bytes_read; // bytes of members read against a reference
    std::uint32_t most_calls; // the most comparisons any one member went through
};

// From now on, counts every comparison.
void count_byte_comparisons();

// Stops counting; returns what was counted.
byte_comparisons stop_counting_byte_comparisons();
