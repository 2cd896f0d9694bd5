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
//               of one picture, every pair differing in at most two bytes;
//   sharedfirst as nearby, but every icon first changed at one shared place
//               (byte 200) by the same value, then at a place of its own;
//   twins       COUNT files of 1 MiB, alike but for the last byte, which is
//               the file's index modulo 256;
//   endsplit    COUNT icons of 766 bytes, alike but for the last two bytes,
//               which are the index modulo 4,096: classes of about COUNT /
//               4,096 that split only at the end;
//   rareref     as nearby, with the changes in the last 64 bytes, but the
//               middle icon (where a class takes its reference) also changed
//               right after the header: a reference that is a rare variant;
//   pairs       COUNT icons of 766 bytes, each the base changed in two bytes
//               of its own after the header, every one in two copies, at i
//               and i + COUNT / 2: thousands of classes of two;
//   peeled      COUNT icons of COUNT + 126 bytes, icon i the base with its
//               first i bytes after the header changed, in a shuffled order:
//               a reference at either end of a class peels off one icon;
//   pastrun     COUNT files of 3 bytes but the first and the last, which hold
//               the same 4 bytes; the 3-byte files hold distinct contents
//               (the index, little-endian) but for four copies of earlier
//               ones: at 65,544 files, one length whose 65,538 classes pass
//               a code's run of 65,536, and every pair to visit.
// Every file starts with the same bytes (as much of a 126-byte header as it
// holds); in large, lowvariety, nearby and sharedfirst about one in twenty
// is a copy of an earlier file. The same arguments write the same files, named ICON00000.ICO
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

enum class shape {
    one,
    mixed,
    distinct,
    large,
    huge,
    lowvariety,
    output,
    nearby,
    sharedfirst,
    twins,
    endsplit,
    rareref,
    pairs,
    peeled,
    pastrun,
    unknown
};

shape parse_shape(const std::string& name)
{
    for (const auto& [text, value] : {std::pair{"one", shape::one},
                                      {"mixed", shape::mixed},
                                      {"distinct", shape::distinct},
                                      {"large", shape::large},
                                      {"huge", shape::huge},
                                      {"lowvariety", shape::lowvariety},
                                      {"output", shape::output},
                                      {"nearby", shape::nearby},
                                      {"sharedfirst", shape::sharedfirst},
                                      {"twins", shape::twins},
                                      {"endsplit", shape::endsplit},
                                      {"rareref", shape::rareref},
                                      {"pairs", shape::pairs},
                                      {"peeled", shape::peeled},
                                      {"pastrun", shape::pastrun}})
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
    std::size_t index; // its place in the listing, for the shapes that use it
    std::size_t count; // files in the directory
};

// The shapes made of one base icon with a few bytes changed.
bool from_one_base(shape kind)
{
    return kind == shape::nearby || kind == shape::sharedfirst || kind == shape::twins ||
           kind == shape::endsplit || kind == shape::rareref || kind == shape::pairs ||
           kind == shape::peeled;
}

void change(std::string& contents, std::size_t place, std::uint64_t by)
{
    contents[place] = static_cast<char>(contents[place] ^ (1 + by % 255));
}

std::string file_contents(const file_plan& plan, shape kind)
{
    random_bits header_bits{0x9e3779b97f4a7c15u};
    std::string contents(plan.length, '\0');
    if (kind == shape::pastrun) {
        // No header: three bytes hold any index below 2^24.
        for (std::size_t b = 0; b < plan.length; ++b)
            contents[b] = static_cast<char>(plan.seed >> (8 * b));
        return contents;
    }
    std::size_t i = 0;
    for (; i < plan.length && i < synthetic_common_prefix; ++i)
        contents[i] = static_cast<char>(next(header_bits));
    random_bits bits = seeded(from_one_base(kind) ? 0 : plan.seed);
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
    const std::size_t after_header = plan.length - synthetic_common_prefix;
    random_bits own = seeded(plan.seed);
    switch (kind) {
    case shape::nearby:
    case shape::sharedfirst:
        if (kind == shape::sharedfirst)
            change(contents, 200, 0x5a);
        change(contents, synthetic_common_prefix + next(own) % after_header, next(own));
        break;
    case shape::twins:
        contents.back() = static_cast<char>(plan.index);
        break;
    case shape::endsplit:
        contents[plan.length - 2] = static_cast<char>(plan.index % 4096);
        contents[plan.length - 1] = static_cast<char>(plan.index % 4096 >> 8);
        break;
    case shape::rareref:
        change(contents, plan.length - 1 - next(own) % 64, next(own));
        if (plan.index == plan.count / 2)
            change(contents, synthetic_common_prefix, 1);
        break;
    case shape::pairs:
        change(contents, synthetic_common_prefix + next(own) % after_header, next(own));
        change(contents, synthetic_common_prefix + next(own) % after_header, next(own));
        break;
    case shape::peeled:
        for (std::size_t i = 0; i < plan.seed; ++i)
            change(contents, synthetic_common_prefix + i, 0x10);
        break;
    default:
        break;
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
            plans.push_back({seed, i + 1, 0, 0});
            break;
        case shape::large:
            plans.push_back({seed, (256u << 10) + next(bits) % ((768u << 10) + 1), 0, 0});
            break;
        case shape::huge:
            plans.push_back({seed, 100'000'000, 0, 0});
            break;
        case shape::lowvariety:
        case shape::nearby:
        case shape::sharedfirst:
        case shape::endsplit:
        case shape::rareref:
            plans.push_back({seed, 766, 0, 0});
            break;
        case shape::output:
            plans.push_back({i % 5 + 1, 766, 0, 0});
            break;
        case shape::twins:
            plans.push_back({seed, std::size_t{1} << 20, 0, 0});
            break;
        case shape::pairs:
            plans.push_back({i % ((count + 1) / 2) + 1, 766, 0, 0});
            break;
        case shape::peeled:
            plans.push_back({i, count + synthetic_common_prefix, 0, 0});
            break;
        case shape::pastrun:
            // The first and the last file alike, 4 bytes; the copies spread
            // over the listing, of files near its start, middle and end.
            if (i == 0 || i + 1 == count)
                plans.push_back({UINT32_MAX, 4, 0, 0});
            else if (i % (count / 4 + 1) == count / 8 && i > 4)
                plans.push_back(plans[i - 1 - i / 2]);
            else
                plans.push_back({i, 3, 0, 0});
            break;
        default:
            break;
        }
        if ((kind == shape::large || kind == shape::lowvariety || kind == shape::nearby ||
             kind == shape::sharedfirst) &&
            i % 20 == 19)
            plans.back() = plans[next(bits) % i];
        if (kind == shape::huge && i > 0 && i + 1 == count)
            plans.back() = plans[0];
    }
    if (kind == shape::distinct)
        for (std::size_t i = count; i > 1; --i)
            std::swap(plans[i - 1].length, plans[next(bits) % i].length);
    if (kind == shape::peeled)
        for (std::size_t i = count; i > 1; --i)
            std::swap(plans[i - 1], plans[next(bits) % i]);
    for (std::size_t i = 0; i < count; ++i) {
        plans[i].index = i;
        plans[i].count = count;
    }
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
                   "[one|mixed|distinct|large|huge|lowvariety|output|nearby|sharedfirst|twins|"
                   "endsplit|rareref|pairs|peeled|pastrun]\n",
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
