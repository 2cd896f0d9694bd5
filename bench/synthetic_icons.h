// Synthetic icon contents for benchmarks: like real icons of one format, they
// share a long header and differ after it; about one in twenty is a copy of an
// earlier one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes every synthetic icon starts with (header and palette).
inline constexpr std::size_t synthetic_common_prefix = 126;

// The lengths of common icon formats (16x16 to 48x48, 4 to 32 bits a pixel);
// the second, 766 bytes (32x32, 4 bits a pixel), is the one length of a
// directory of one length.
inline constexpr std::array<std::size_t, 7> synthetic_lengths{318,  766,  1150, 1406,
                                                              2238, 4286, 9662};

// count icon contents, all of 766 bytes or, with mixed_lengths, spread over
// synthetic_lengths. The same arguments give the same contents.
inline std::vector<std::string> synthetic_icons(std::size_t count, bool mixed_lengths)
{
    // Any seed but zero will do for xorshift64 (shifts 13, 7, 17: Marsaglia's
    // full-period triple); this one is 2^64 divided by the golden ratio.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string prefix(synthetic_common_prefix, '\0');
    for (char& byte : prefix)
        byte = static_cast<char>(next());

    std::vector<std::string> icons;
    icons.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // One in twenty a copy: matches enough to print, few enough that
        // the search is not one of copies.
        if (i % 20 == 19) {
            icons.push_back(icons[next() % i]);
            continue;
        }
        const std::size_t length = mixed_lengths
                                       ? synthetic_lengths[next() % synthetic_lengths.size()]
                                       : synthetic_lengths[1];
        std::string icon = prefix;
        while (icon.size() < length)
            icon.push_back(static_cast<char>(next()));
        icons.push_back(std::move(icon));
    }
    return icons;
}
