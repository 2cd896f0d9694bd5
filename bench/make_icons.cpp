// Writes a directory of synthetic files for the benchmarks:
//
//     make_icons DIR COUNT [SHAPE]
//
// SHAPE is one of (default: one):
//   one         COUNT icons of 766 bytes (synthetic_icons.h);
//   mixed       COUNT icons over seven common icon lengths (synthetic_icons.h);
//   distinct    COUNT files of the lengths 1 to COUNT, one of each, the lengths
//               shuffled over the names: no two files can match;
//   large       COUNT files of 256 KiB to 1 MiB;
//   huge        COUNT files of 100 MB, all of one length, the last a copy of
//               the first;
//   lowvariety  COUNT icons of 766 bytes whose bytes after the shared header
//               are all 0x00 or 0xFF, as in black-and-white glyphs;
//   output      COUNT icons of 766 bytes with five contents between them, so
//               that about a fifth of all pairs match;
//   nearby      COUNT icons of 766 bytes, each one base icon with one byte
//               after the header changed, at a place of its own: variants
//               of one picture, every pair differing in at most two bytes.
// Every file starts with the same bytes (as much of a 126-byte header as it
// holds); in large, lowvariety and nearby about one in twenty is a copy of an
// earlier file. The same arguments write the same files, named ICON00000.ICO
// onwards.
#include "synthetic_icons.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum class shape { one, mixed, distinct, large, huge, lowvariety, output, nearby, unknown };

shape parse_shape(const std::string& name)
{
    for (const auto& [text, value] : {std::pair{"one", shape::one},
                                      {"mixed", shape::mixed},
                                      {"distinct", shape::distinct},
                                      {"large", shape::large},
                                      {"huge", shape::huge},
                                      {"lowvariety", shape::lowvariety},
                                      {"output", shape::output},
                                      {"nearby", shape::nearby}})
        if (name == text)
            return value;
    return shape::unknown;
}

struct random_bits {
    std::uint64_t state;
};

std::uint64_t next(random_bits& bits)
{
    bits.state ^= bits.state << 13;
    bits.state ^= bits.state >> 7;
    bits.state ^= bits.state << 17;
    return bits.state;
}

// A well-mixed, never-zero starting state for each seed.
random_bits seeded(std::uint64_t seed)
{
    std::uint64_t z = seed + 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    return {z == 0 ? 1 : z};
}

// What one file holds: its bytes follow from these alone, so a copy is the
// same plan and no file's contents need be kept while the others are written.
struct file_plan {
    std::uint64_t seed;
    std::size_t length;
};

std::string file_contents(const file_plan& plan, shape kind)
{
    random_bits header_bits{0x9e3779b97f4a7c15u};
    std::string contents(plan.length, '\0');
    std::size_t i = 0;
    for (; i < plan.length && i < synthetic_common_prefix; ++i)
        contents[i] = static_cast<char>(next(header_bits));
    random_bits bits = seeded(kind == shape::nearby ? 0 : plan.seed);
    if (kind == shape::lowvariety) {
        for (; i < plan.length; ++i)
            contents[i] = (next(bits) & 1) != 0 ? '\xff' : '\0';
        return contents;
    }
    for (; i < plan.length; i += 8) {
        const std::uint64_t word = next(bits);
        for (std::size_t b = 0; b < 8 && i + b < plan.length; ++b)
            contents[i + b] = static_cast<char>(word >> (8 * b));
    }
    if (kind == shape::nearby && plan.length > synthetic_common_prefix) {
        random_bits change = seeded(plan.seed);
        const std::size_t place =
            synthetic_common_prefix + next(change) % (plan.length - synthetic_common_prefix);
        contents[place] = static_cast<char>(contents[place] ^ (1 + next(change) % 255));
    }
    return contents;
}

std::vector<file_plan> plan_files(std::size_t count, shape kind)
{
    random_bits bits{0x2545f4914f6cdd1du};
    std::vector<file_plan> plans;
    plans.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t seed = i + 1;
        switch (kind) {
        case shape::distinct:
            plans.push_back({seed, i + 1});
            break;
        case shape::large:
            plans.push_back({seed, (256u << 10) + next(bits) % ((768u << 10) + 1)});
            break;
        case shape::huge:
            plans.push_back({seed, 100'000'000});
            break;
        case shape::lowvariety:
        case shape::nearby:
            plans.push_back({seed, 766});
            break;
        case shape::output:
            plans.push_back({i % 5 + 1, 766});
            break;
        default:
            break;
        }
        if ((kind == shape::large || kind == shape::lowvariety || kind == shape::nearby) &&
            i % 20 == 19)
            plans.back() = plans[next(bits) % i];
        if (kind == shape::huge && i > 0 && i + 1 == count)
            plans.back() = plans[0];
    }
    if (kind == shape::distinct)
        for (std::size_t i = count; i > 1; --i)
            std::swap(plans[i - 1].length, plans[next(bits) % i].length);
    return plans;
}

bool write_file(const std::string& dir, std::size_t index, const std::string& contents)
{
    char name[32];
    std::snprintf(name, sizeof name, "/ICON%05zu.ICO", index);
    std::ofstream file(dir + name, std::ios::binary);
    return static_cast<bool>(
        file.write(contents.data(), static_cast<std::streamsize>(contents.size())));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: make_icons DIR COUNT "
                   "[one|mixed|distinct|large|huge|lowvariety|output|nearby]\n",
                   stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const std::size_t count = std::strtoul(argv[2], nullptr, 10);
    const shape kind = argc > 3 ? parse_shape(argv[3]) : shape::one;
    switch (kind) {
    case shape::unknown:
        std::fprintf(stderr, "make_icons: unknown shape %s\n", argv[3]);
        return 2;
    case shape::one:
    case shape::mixed: {
        const std::vector<std::string> icons = synthetic_icons(count, kind == shape::mixed);
        for (std::size_t i = 0; i < icons.size(); ++i)
            if (!write_file(dir, i, icons[i]))
                return 1;
        return 0;
    }
    default: {
        const std::vector<file_plan> plans = plan_files(count, kind);
        for (std::size_t i = 0; i < plans.size(); ++i)
            if (!write_file(dir, i, file_contents(plans[i], kind)))
                return 1;
        return 0;
    }
    }
}
