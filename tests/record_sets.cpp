#include "record_sets.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

// Records of the classes-of-two construction: fewer under an emulator, where
// the table loops' 4.5 million whole comparisons of 3,000 records would take
// over a minute.
#if defined(ICOMATCH_EMULATOR)
constexpr int classes_of_two_records = 1000;
#else
constexpr int classes_of_two_records = 3000;
#endif

// Lengths 1 to 16, with copies and records that differ in the first or the
// last byte only.
std::vector<std::string> short_lengths(std::mt19937& random)
{
    std::vector<std::string> set;
    for (std::size_t length = 1; length <= 16; ++length) {
        const std::string base = random_bytes(random, length);
        std::string first = base, last = base;
        first.front() ^= 1;
        last.back() ^= 0x80;
        for (const std::string& s : {base, first, last, base, last})
            set.push_back(s);
    }
    return set;
}

// Every record differs from one base in exactly one byte, at every offset in
// turn, and a few are the base itself: each record first differs from a
// reference at an offset of its own, so one split makes hundreds of
// subclasses of one, and the copies of the base must stay in one class.
std::vector<std::string> all_but_one_byte(std::mt19937& random)
{
    const std::string base = random_bytes(random, 300);
    std::vector<std::string> set;
    for (std::size_t offset = 0; offset < base.size(); ++offset) {
        std::string s = base;
        s[offset] ^= 0x5a;
        set.push_back(s);
        if (offset % 97 == 0)
            set.push_back(base);
    }
    return set;
}

// A long common prefix; a few records diverge at byte 0, the rest only in
// their last bytes, where most copies differ in just one byte.
std::vector<std::string> few_early_rest_late(std::mt19937& random)
{
    const std::string prefix = random_bytes(random, 700);
    std::vector<std::string> set;
    for (int i = 0; i < 400; ++i) {
        std::string s = prefix + random_bytes(random, 66);
        if (i % 100 == 7)
            s[0] ^= 0xff;
        if (i % 9 == 4)
            s = set[random() % set.size()];
        if (i % 13 == 6) {
            s = set[random() % set.size()];
            s[700 + random() % 66] ^= 1;
        }
        set.push_back(s);
    }
    return set;
}

// All records agree at their first, middle and last bytes and differ at one
// place in each half: a split in the first half leaves subclasses that the
// second half splits again, a level later and far past the first offset.
std::vector<std::string> defeats_fixed_offsets(std::mt19937& random)
{
    std::vector<std::string> set;
    for (int i = 0; i < 200; ++i) {
        std::string s(766, 'x');
        s[1 + random() % 382] = static_cast<char>('a' + i % 7);
        s[384 + random() % 380] = static_cast<char>('a' + i % 5);
        set.push_back(s);
    }
    return set;
}

// Hundreds of copies of one record, with near copies among them.
std::vector<std::string> many_identical(std::mt19937& random)
{
    const std::string icon = random_bytes(random, 1150);
    std::vector<std::string> set;
    for (int i = 0; i < 300; ++i) {
        std::string s = icon;
        if (i % 37 == 5)
            s[random() % s.size()] ^= 2;
        set.push_back(s);
    }
    return set;
}

// Many records of one length, few of others, some of them empty, and lengths
// above 65,535 (70,000 and 4,464 differ by exactly 65,536).
std::vector<std::string> mixed_lengths(std::mt19937& random)
{
    std::vector<std::string> set;
    const std::string big_a = random_bytes(random, 70000);
    const std::string big_b = random_bytes(random, 4464);
    for (int i = 0; i < 500; ++i) {
        switch (i % 50) {
        case 3:
            set.push_back(big_a);
            break;
        case 4:
            set.push_back(big_b);
            break;
        case 5:
            set.push_back("");
            break;
        case 6:
            set.push_back(random_bytes(random, 1 + random() % 40));
            break;
        default:
            set.push_back(i % 11 == 0 && !set.empty() ? set[random() % set.size()]
                                                      : random_bytes(random, 318));
        }
    }
    return set;
}

// Every count around the edges of a block and of a pass, all identical but
// for empty records in between: every pair of non-empty records matches.
std::vector<std::string> block_edges()
{
    std::vector<std::string> set;
    for (int i = 0; i < 53; ++i)
        set.push_back(i % 10 == 9 ? "" : "same");
    return set;
}

// Distinct records, each of the first 48 with exactly one copy far beyond its
// own rows, so that only that row's test can find it; rows 0-23 are all of
// one length, rows 24-47 mix two lengths.
std::vector<std::string> lone_copies_far_apart(std::mt19937& random)
{
    std::vector<std::string> set;
    for (int i = 0; i < 160; ++i)
        set.push_back(random_bytes(random, i >= 24 && i < 48 && i % 3 == 0 ? 41 : 40));
    for (int i = 0; i < 48; ++i)
        set[64 + 2 * (i % 24) + i / 24] = set[i];
    return set;
}

// Icons of one length whose bytes after a shared header are all 0x00 or 0xFF,
// as black-and-white glyphs are: each split has at most two subclasses, so
// the classes are found many levels deep. Some are copies.
std::vector<std::string> low_variety(std::mt19937& random)
{
    const std::string header = random_bytes(random, 62);
    std::vector<std::string> set;
    for (int i = 0; i < 300; ++i) {
        if (i % 7 == 6) {
            set.push_back(set[random() % set.size()]);
            continue;
        }
        std::string s = header;
        while (s.size() < 766)
            s.push_back(random() % 2 == 0 ? '\x00' : '\xff');
        set.push_back(s);
    }
    return set;
}

// The directories built against the equality classes: a base of a length
// between 64 and 263 bytes, and records made from it by kind.
std::vector<std::string> construct(record_set_kind kind, std::mt19937& random)
{
    std::vector<std::string> set;
    const std::size_t length = 64 + random() % 200;
    const std::string base = random_bytes(random, length);
    auto changed = [&](std::string s, std::size_t at, unsigned char by) {
        s[at] = static_cast<char>(static_cast<unsigned char>(s[at]) ^ (by == 0 ? 1 : by));
        return s;
    };
    switch (kind) {
    case record_set_kind::shared_first_change: {
        const std::size_t shared = random() % (length / 2);
        for (int i = 0; i < 300; ++i) {
            std::string s = changed(base, shared, static_cast<unsigned char>(1 + random() % 3));
            if (random() % 3 != 0)
                s = changed(s, shared + 1 + random() % (length - shared - 1),
                            static_cast<unsigned char>(1 + random() % 2));
            set.push_back(random() % 8 == 0 && !set.empty() ? set[random() % set.size()] : s);
        }
        break;
    }
    case record_set_kind::copies_of_reference:
        for (int i = 0; i < 200; ++i)
            set.push_back(random() % 2 == 0 ? base : changed(base, random() % length, 0x20));
        break;
    case record_set_kind::rare_reference:
        for (int i = 0; i < 201; ++i)
            set.push_back(changed(base, length - 1 - random() % 4, 1));
        set[100] = changed(base, random() % 3, 0x80);
        if (random() % 2 == 0)
            set.push_back(set[100]);
        break;
    case record_set_kind::classes_of_two:
        for (int i = 0; i < classes_of_two_records; ++i) {
            std::string s = base;
            s[length - 2] = static_cast<char>(i / 2);
            s[length - 1] = static_cast<char>(i / 2 >> 8);
            set.push_back(s);
        }
        std::shuffle(set.begin(), set.end(), random);
        break;
    case record_set_kind::split_at_last_byte:
        for (int i = 0; i < 300; ++i)
            set.push_back(changed(base, length - 1, static_cast<unsigned char>(random() % 5)));
        break;
    case record_set_kind::peeled:
        for (std::size_t i = 0; i < length; ++i) {
            std::string s = base;
            for (std::size_t b = 0; b < i; ++b)
                s[b] = static_cast<char>(s[b] ^ 0x11);
            set.push_back(s);
            if (random() % 10 == 0)
                set.push_back(s);
        }
        std::shuffle(set.begin(), set.end(), random);
        break;
    case record_set_kind::past_64_kib: {
        const std::string big = random_bytes(random, 65536 + 1000 + random() % 1000);
        for (int i = 0; i < 24; ++i)
            set.push_back(random() % 3 == 0 ? big
                                            : changed(big, 65536 + random() % 1000,
                                                      static_cast<unsigned char>(random() % 3)));
        set.push_back(changed(base, 0, 1));
        break;
    }
    case record_set_kind::past_16_mib: {
        // Few and far between, to keep memory and time modest.
        const std::string big = random_bytes(random, (std::size_t{1} << 24) + 17);
        set = {big, changed(big, (std::size_t{1} << 24) + 3, 1), big,
               changed(big, (std::size_t{1} << 24) + 3, 1), changed(big, 70000, 1)};
        std::shuffle(set.begin(), set.end(), random);
        break;
    }
    case record_set_kind::empties_and_lone:
        for (int i = 0; i < 120; ++i) {
            const unsigned pick = random() % 4;
            set.push_back(pick == 0   ? std::string()
                          : pick == 1 ? random_bytes(random, 300 + i)
                                      : changed(base, random() % 8, 1));
        }
        break;
    default:
        break;
    }
    return set;
}

// Every record first differs from the first at one shared place, each by a
// byte of its own (at most 255 of them), then once more at a place of its own.
std::vector<std::string> own_byte_at_shared_place(const std::string& base)
{
    std::vector<std::string> set{base};
    for (std::size_t i = 1; i < 600; ++i) {
        std::string s = base;
        s[200] = static_cast<char>(base[200] ^ (1 + i % 255));
        s[300 + i % 466] ^= 0x40;
        set.push_back(s);
    }
    return set;
}

// Record i holds i bytes changed from the start: a reference taken from an
// end of the class peels off one record a level, the middle one half of them.
std::vector<std::string> peeled_one_a_level(const std::string& base)
{
    std::vector<std::string> set;
    for (std::size_t i = 0; i < 200; ++i) {
        std::string s = base.substr(0, 300);
        for (std::size_t b = 0; b < i; ++b)
            s[b] = static_cast<char>(s[b] ^ 0x11);
        set.push_back(s);
    }
    return set;
}

// Pairs of copies, all differing only in their last two bytes.
std::vector<std::string> classes_of_two_split_at_the_end(const std::string& base)
{
    std::vector<std::string> set;
    for (std::size_t i = 0; i < 3000; ++i) {
        std::string s = base;
        s[764] = static_cast<char>(i / 2);
        s[765] = static_cast<char>(i / 2 >> 8);
        set.push_back(s);
    }
    return set;
}

// One record per offset of base, that byte flipped in its lowest bit.
std::vector<std::string> one_byte_each(const std::string& base)
{
    std::vector<std::string> set;
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string s = base;
        s[i] = static_cast<char>(base[i] ^ 1);
        set.push_back(s);
    }
    return set;
}

} // namespace

std::vector<pair_scan> every_scan()
{
    return {pair_scan::avx2, pair_scan::sse2, pair_scan::neon, pair_scan::portable,
            pair_scan::table_loop};
}

const char* scan_name(pair_scan scan)
{
    // A way added to pair_scan without a name here is a compiler warning
    // (-Wswitch), a reminder to add it to every_scan too.
    switch (scan) {
    case pair_scan::table_loop:
        return "table_loop";
    case pair_scan::portable:
        return "portable";
    case pair_scan::sse2:
        return "sse2";
    case pair_scan::avx2:
        return "avx2";
    case pair_scan::neon:
        return "neon";
    }
    return "unknown";
}

std::string numbered(std::size_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "R%zu", i);
    return name;
}

record_set make_records(const std::vector<std::string>& contents)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < contents.size(); ++i)
        names.push_back(contents.size() <= 26 ? std::string(1, static_cast<char>('A' + i))
                                              : numbered(i));
    return make_records(contents, std::move(names));
}

record_set make_records(const std::vector<std::string>& contents, std::vector<std::string> names)
{
    record_set set;
    set.names = std::move(names);
    for (const std::string& content : contents)
        set.buffers.push_back(content + '\0');
    // Filled only once no vector above grows again, so that no pointer moves.
    for (std::size_t i = 0; i < contents.size(); ++i)
        set.records.push_back({set.names[i].data(),
                               reinterpret_cast<unsigned char*>(set.buffers[i].data()),
                               contents[i].size()});
    for (icon_record& record : set.records)
        set.table.push_back(&record);
    return set;
}

std::string reference_matches(const record_set& set, std::size_t count)
{
    std::string out;
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t k = j + 1; k < count; ++k) {
            const icon_record& a = set.records[j];
            const icon_record& b = set.records[k];
            if (a.length == b.length && a.length > 0 &&
                std::string_view(reinterpret_cast<char*>(a.data), a.length) ==
                    std::string_view(reinterpret_cast<char*>(b.data), b.length))
                out += a.name + std::string(" matches ") + b.name + "\n";
        }
    return out;
}

std::string random_bytes(std::mt19937& random, std::size_t length, unsigned variety)
{
    std::string s(length, '\0');
    for (char& c : s)
        c = static_cast<char>(variety == 2 ? (random() % 2 ? 0xFF : 0x00) : random() % variety);
    return s;
}

std::vector<std::string> make_set(record_set_kind kind, unsigned seed)
{
    std::mt19937 random(seed);
    switch (kind) {
    case record_set_kind::short_lengths:
        return short_lengths(random);
    case record_set_kind::all_but_one_byte:
        return all_but_one_byte(random);
    case record_set_kind::few_early_rest_late:
        return few_early_rest_late(random);
    case record_set_kind::defeats_fixed_offsets:
        return defeats_fixed_offsets(random);
    case record_set_kind::many_identical:
        return many_identical(random);
    case record_set_kind::mixed_lengths:
        return mixed_lengths(random);
    case record_set_kind::block_edges:
        return block_edges();
    case record_set_kind::lone_copies_far_apart:
        return lone_copies_far_apart(random);
    case record_set_kind::low_variety:
        return low_variety(random);
    case record_set_kind::shared_first_change:
    case record_set_kind::copies_of_reference:
    case record_set_kind::rare_reference:
    case record_set_kind::classes_of_two:
    case record_set_kind::split_at_last_byte:
    case record_set_kind::peeled:
    case record_set_kind::past_64_kib:
    case record_set_kind::past_16_mib:
    case record_set_kind::empties_and_lone:
        return construct(kind, random);
    case record_set_kind::own_byte_at_shared_place:
        return own_byte_at_shared_place(random_bytes(random, 766));
    case record_set_kind::peeled_one_a_level:
        return peeled_one_a_level(random_bytes(random, 766));
    case record_set_kind::classes_of_two_split_at_the_end:
        return classes_of_two_split_at_the_end(random_bytes(random, 766));
    case record_set_kind::all_copies:
        return std::vector<std::string>(50, random_bytes(random, 766));
    case record_set_kind::one_byte_each:
        return one_byte_each(random_bytes(random, 766));
    }
    return {};
}

std::vector<std::string> tiny_alphabet_set(std::mt19937& random)
{
    const std::size_t lengths[] = {0, 1, 2, 3, 5, 8, 16, 17, 33};
    std::vector<std::string> contents;
    const std::size_t count = random() % 90;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && random() % 4 == 0) {
            std::string copy = contents[random() % i];
            if (!copy.empty() && random() % 2 == 0)
                copy[random() % copy.size()] ^= 1;
            contents.push_back(copy);
            continue;
        }
        std::string s(lengths[random() % std::size(lengths)], 'a');
        for (char& c : s)
            c = static_cast<char>('a' + random() % 2);
        contents.push_back(s);
    }
    return contents;
}

std::vector<std::string> lengths_and_copies_set(std::mt19937& random, unsigned variety)
{
    std::vector<std::string> contents;
    for (int i = 0; i < 400; ++i) {
        if (i > 0 && i % 5 == 0) {
            std::string copy = contents[random() % contents.size()];
            if (i % 3 == 0 && !copy.empty())
                copy[random() % copy.size()] ^= 0x10;
            contents.push_back(copy);
            continue;
        }
        const std::size_t lengths[] = {0, 1, 2, 17, 766, 1150};
        contents.push_back(random_bytes(random, lengths[random() % 6], variety));
    }
    const std::string big = random_bytes(random, (std::size_t{512} << 10) + 3, variety);
    for (int i = 0; i < 3; ++i)
        contents.push_back(big);
    contents.back()[1] ^= 1;
    return contents;
}

std::vector<std::string> distinct_three_byte_records(std::size_t count)
{
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < count; ++i)
        contents.push_back(
            {static_cast<char>(i), static_cast<char>(i >> 8), static_cast<char>(i >> 16)});
    return contents;
}

void make_distinct_lengths(distinct_lengths& set, std::size_t lengths)
{
    set.bytes.assign(lengths + 1, 'z');
    const std::size_t count = lengths + 2;
    set.names.resize(count);
    set.records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        set.names[i] = numbered(i);
        set.records[i] = {set.names[i].data(), reinterpret_cast<unsigned char*>(set.bytes.data()),
                          i < lengths ? i : 0};
        set.table.push_back(&set.records[i]);
    }
    set.records[lengths].length = 1;               // the same bytes as R1
    set.records[lengths + 1].length = lengths - 1; // as the last distinct one
}
