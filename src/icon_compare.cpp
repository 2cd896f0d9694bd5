// The byte comparison of the equality classes (icon_classes.h), alone in its
// file so that a test program can link a counting one in its place.
#include "icon_classes.h"

#include <cstddef>
#include <cstring>

namespace {

// Bytes compared whole by memcmp before the byte that differs is sought: long
// equal runs go at memcmp's speed, and the search inside a differing chunk
// stays short.
// 64: a cache line, so that a difference costs at most 63 steps of a byte.
constexpr std::size_t equal_run_chunk = 64;

} // namespace

std::size_t first_difference(const unsigned char* member, const unsigned char* reference,
                             std::size_t start, std::size_t length)
{
    std::size_t at = start;
    while (length - at >= equal_run_chunk &&
           std::memcmp(member + at, reference + at, equal_run_chunk) == 0)
        at += equal_run_chunk;
    while (at < length && member[at] == reference[at])
        ++at;
    return at;
}
