// The directory search's patterns (read_pattern and name_matches) against
// the plain reference of pattern_reference.h, for names hidden by a leading
// "." and not: a pattern is taken exactly when the reference takes it, and
// then matches exactly the names the reference's does. The input is a flags
// byte, the pattern up to the first NUL, then names separated by NULs, each
// cut to 255 bytes as a file system would.
#include "dir_listing.h"
#include "fuzz_support.h"
#include "pattern_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr const char* target = "name_pattern";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool hides = (data[0] & 1) != 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t end = input.find('\0');
    const std::string pattern = input.substr(0, end);
    name_pattern read{};
    const bool valid = read_pattern(pattern.c_str(), hides, &read);
    FUZZ_CHECK(target, valid == reference_pattern_valid(pattern));
    if (!valid)
        return 0;
    while (end != std::string::npos) {
        const std::size_t start = end + 1;
        end = input.find('\0', start);
        std::string name = input.substr(start, end == std::string::npos ? end : end - start);
        if (name.size() > 255)
            name.resize(255);
        const bool matched = name_matches(read, name.c_str(), name.size());
        if (matched != reference_name_matches(pattern, name, hides)) {
            std::fprintf(stderr, "pattern \"%s\", name \"%s\", hidden by a dot: %d, matched: %d\n",
                         pattern.c_str(), name.c_str(), hides, matched);
            property_failed(target, "name_matches agrees with the reference");
        }
    }
    return 0;
}
