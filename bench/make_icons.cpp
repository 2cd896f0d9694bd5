// Writes a directory of synthetic files for the benchmarks:
//
//     make_icons DIR COUNT [SHAPE]
//     make_icons --list
//
// SHAPE is one of the shapes of the table below (default: one); --list prints
// the table, one shape a line: its name, the count bench/run.sh makes it at
// (0 for the shapes timed at the sizes given instead) and what it holds.
// Every file starts with the same bytes (as much of a 126-byte header as it
// holds); in large, lowvariety, nearby and sharedfirst about one in twenty
// is a copy of an earlier file. The same arguments write the same files,
// named ICON00000.ICO onwards.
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
    fullrun,
    unknown
};

// The one list of shapes: run.sh reads it through --list, so that a shape
// added here is one the bench knows. bench_count is the count run.sh makes
// the shape at; 0 for the shapes timed at the sizes given instead.
struct shape_entry {
    const char* name;
    shape kind;
    std::size_t bench_count;
    const char* holds;
};

constexpr shape_entry shapes[] = {
    {"one", shape::one, 0, "COUNT icons of 766 bytes (synthetic_icons.h)"},
    {"mixed", shape::mixed, 0, "COUNT icons over seven common icon lengths (synthetic_icons.h)"},
    {"distinct", shape::distinct, 70000,
     "COUNT files of the lengths 1 to COUNT, one of each, shuffled: no two can match"},
    {"large", shape::large, 2000, "COUNT files of 256 KiB to 1 MiB"},
    {"huge", shape::huge, 4,
     "COUNT files of 100 MB, all of one length, the last a copy of the first"},
    {"lowvariety", shape::lowvariety, 70000,
     "COUNT icons of 766 bytes whose bytes after the header are all 0x00 or 0xFF"},
    {"output", shape::output, 5000,
     "COUNT icons of 766 bytes with five contents: about a fifth of all pairs match"},
    {"nearby", shape::nearby, 20000,
     "COUNT icons of 766 bytes, one base icon with one byte changed at a place of its own"},
    {"sharedfirst", shape::sharedfirst, 20000,
     "as nearby, but each first changed at one shared place (byte 200) by the same value"},
    {"twins", shape::twins, 300,
     "COUNT files of 1 MiB alike but for the last byte, the index modulo 256"},
    {"endsplit", shape::endsplit, 20000,
     "COUNT icons of 766 bytes alike but for the last two bytes (index modulo 4,096)"},
    {"rareref", shape::rareref, 20000,
     "as nearby, changed in the last 64 bytes, the middle icon also right after the header"},
    {"pairs", shape::pairs, 20000,
     "COUNT icons of 766 bytes, the base changed in two bytes of its own, each twice"},
    {"peeled", shape::peeled, 4000,
     "COUNT icons of COUNT + 126 bytes, icon i with its first i bytes changed, shuffled"},
    {"pastrun", shape::pastrun, 65544,
     "COUNT files of 3 bytes, distinct but four copies, between two alike of 4 bytes"},
    {"fullrun", shape::fullrun, 65544,
     "as pastrun with six copies: at 65,544, 65,536 contents of 3 bytes, one code's run"},
};

shape parse_shape(const std::string& name)
{
    for (const shape_entry& entry : shapes)
        if (name == entry.name)
            return entry.kind;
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
    if (kind == shape::pastrun || kind == shape::fullrun) {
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
        case shape::fullrun:
            // 65,544 files hold 65,537 contents: the 4-byte pair first and
            // last, and 65,542 of 3 bytes of which six are copies.
            if (i == 0 || i + 1 == count)
                plans.push_back({UINT32_MAX, 4, 0, 0});
            else if (i % (count / 6 + 1) == count / 12 && i > 6)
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
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const shape_entry& entry : shapes)
            std::printf("%s %zu %s\n", entry.name, entry.bench_count, entry.holds);
        return 0;
    }
    if (argc < 3) {
        std::fputs("usage: make_icons DIR COUNT [SHAPE]\n       make_icons --list\n", stderr);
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
