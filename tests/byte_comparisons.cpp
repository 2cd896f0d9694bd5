// The test program's first_difference (icon_classes.h): the library's, from
// its own source, counted. Linked before the library, it takes the place of
// the library's icon_compare.cpp, which is then never pulled in.
#include "byte_comparisons.h"
#include "icon_classes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

// The library's comparison, the same source under another name.
namespace library {
#include "icon_compare.cpp"
} // namespace library

namespace {

bool counting = false;
byte_comparisons counted{};
std::map<const unsigned char*, std::uint32_t> calls_for_member;

} // namespace

std::size_t first_difference(const unsigned char* member, const unsigned char* reference,
                             std::size_t start, std::size_t length)
{
    const std::size_t at = library::first_difference(member, reference, start, length);
    if (counting) {
        // The bytes up to the first that differs, that one too.
        counted.bytes_read += std::min(at + 1, length) - start;
        counted.most_calls = std::max(counted.most_calls, ++calls_for_member[member]);
    }
    return at;
}

void count_byte_comparisons()
{
    counting = true;
    counted = {};
    calls_for_member.clear();
}

byte_comparisons stop_counting_byte_comparisons()
{
    counting = false;
    calls_for_member.clear();
    return counted;
}
