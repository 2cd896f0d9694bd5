// The search arrays: a length code and a probe word per record, beside the
// table, so that the scans read four or eight bytes per record instead of
// reaching into each record.
#include "pair_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace {

// Files longer than largest_analysed_length are sampled at
// long_file_candidates evenly spaced offsets only: counting differences at
// every byte would take more memory than it is worth for files that are not
// icons.
constexpr std::size_t largest_analysed_length = std::size_t{512} << 10;
constexpr std::size_t long_file_candidates = 4096;
// Neighbouring pairs of one group whose bytes are compared to place the probes
// (few enough for a byte per count).
constexpr std::uint32_t sampled_neighbours = 32;
// Each record lies in its own cache line, most in another page: loops that
// read every record fetch the ones this far ahead while they work.
constexpr std::uint32_t records_ahead = 16;

// Sorts records into length groups, in order of each length's first record:
// code[i] is record i's group. previous[i] is the record before i with the
// same length, or no_record. The lengths are looked up in an open-addressed
// table: only lengths are hashed, never contents.
void group_by_length(icon_record* const* icon_table, std::uint32_t record_count,
                     std::vector<length_group>& groups, std::vector<std::uint32_t>& code,
                     std::vector<std::uint32_t>& previous)
{
    std::size_t slot_count = 16;
    while (slot_count < 2 * std::size_t{record_count})
        slot_count *= 2;
    std::vector<std::uint32_t> slots(slot_count, no_record);
    for (std::uint32_t i = 0; i < record_count; ++i) {
        if (i + records_ahead < record_count)
            __builtin_prefetch(icon_table[i + records_ahead]);
        const std::size_t length = icon_table[i]->length;
        std::size_t slot = (length * 0x9E3779B97F4A7C15u) >> 32 & (slot_count - 1);
        while (slots[slot] != no_record && groups[slots[slot]].length != length)
            slot = (slot + 1) & (slot_count - 1);
        if (slots[slot] == no_record) {
            slots[slot] = static_cast<std::uint32_t>(groups.size());
            groups.push_back({length, 0, no_record, no_record});
        }
        length_group& group = groups[slots[slot]];
        previous[i] = group.last;
        group.last = i;
        ++group.count;
        code[i] = slots[slot];
    }
}

struct sampled_pair {
    const unsigned char* a;
    const unsigned char* b;
};

// A probe candidate: bit `bit` of the byte at `offset`, and how many sampled
// pairs differ there.
struct candidate {
    std::uint32_t offset;
    unsigned bit;
    unsigned differing;
};

// In order of offset, so that the first and the last probe bound the bytes a
// record's probes lie in (fill_lanes fetches those ahead).
void sort_by_offset(probe_set& probes)
{
    for (unsigned p = 1; p < probes.used; ++p)
        for (unsigned q = p; q > 0 && probes.offset[q - 1] > probes.offset[q]; --q) {
            std::swap(probes.offset[q - 1], probes.offset[q]);
            std::swap(probes.bit[q - 1], probes.bit[q]);
        }
}

// Places up to bits_wanted probe bits where up to sampled_neighbours pairs of
// neighbouring records of the group (in listing order, spread over the whole
// group) differ most: first the offsets where most pairs differ, one bit from
// each, the bit of the byte that differs most; more bits of those offsets
// only when fewer offsets differ than bits are wanted. A sample can only make
// the probes worse, never the verdict wrong: every pair whose probes agree is
// compared whole.
void choose_probes(icon_record* const* icon_table, const std::vector<std::uint32_t>& previous,
                   const length_group& group, unsigned bits_wanted,
                   std::vector<std::uint8_t>& differences, probe_set& probes)
{
    static_assert(sampled_neighbours <= UINT8_MAX);
    const std::size_t length = group.length;
    // Offsets above 4 GiB are left out, so that an offset fits 32 bits.
    const std::size_t span = std::min<std::size_t>(length, UINT32_MAX);
    const std::size_t stride =
        span <= largest_analysed_length ? 1 : span / long_file_candidates + 1;
    const std::size_t candidates = (span + stride - 1) / stride;

    sampled_pair pairs[sampled_neighbours];
    unsigned pair_count = 0;
    const std::uint32_t every = (group.count - 1 + sampled_neighbours - 1) / sampled_neighbours;
    std::uint32_t walked = 0;
    for (std::uint32_t i = group.last; previous[i] != no_record && pair_count < sampled_neighbours;
         i = previous[i])
        if (walked++ % every == 0)
            pairs[pair_count++] = {icon_table[i]->data, icon_table[previous[i]]->data};

    differences.assign(candidates, 0);
    std::uint8_t* counts = differences.data();
    for (unsigned p = 0; p < pair_count; ++p) {
        const unsigned char* a = pairs[p].a;
        const unsigned char* b = pairs[p].b;
        if (stride == 1) // apart, so that the compiler can vectorize it
            for (std::size_t c = 0; c < candidates; ++c)
                counts[c] = static_cast<std::uint8_t>(counts[c] + (a[c] != b[c]));
        else
            for (std::size_t c = 0; c < candidates; ++c)
                counts[c] = static_cast<std::uint8_t>(counts[c] + (a[c * stride] != b[c * stride]));
    }

    // The bits_wanted offsets where most pairs differ, ties to the earlier.
    std::uint32_t offsets[most_probe_bits];
    unsigned offset_count = 0;
    for (std::size_t c = 0; c < candidates; ++c) {
        if (counts[c] == 0)
            continue;
        unsigned place = offset_count;
        while (place > 0 && counts[offsets[place - 1] / stride] < counts[c])
            --place;
        if (place == bits_wanted)
            continue;
        offset_count = std::min(offset_count + 1, bits_wanted);
        for (unsigned moved = offset_count - 1; moved > place; --moved)
            offsets[moved] = offsets[moved - 1];
        offsets[place] = static_cast<std::uint32_t>(c * stride);
    }

    probes.used = 0;
    if (offset_count == 0) {
        // No sampled pair differs, as in a group of copies: whole bytes at
        // spread offsets, which any other contents are as likely to split.
        for (unsigned p = 0; p < bits_wanted; ++p) {
            probes.offset[p] = static_cast<std::uint32_t>(p / 8 * (span / (bits_wanted / 8)));
            probes.bit[p] = static_cast<std::uint8_t>(p % 8);
        }
        probes.used = bits_wanted;
        return;
    }

    // Every bit of the chosen offsets, ranked by how many pairs differ in it;
    // the first of each offset's bits is taken before any second one.
    candidate ranked[most_probe_bits * 8];
    unsigned ranked_count = 0;
    for (unsigned o = 0; o < offset_count; ++o)
        for (unsigned bit = 0; bit < 8; ++bit) {
            unsigned differing = 0;
            for (unsigned p = 0; p < pair_count; ++p)
                differing += ((pairs[p].a[offsets[o]] ^ pairs[p].b[offsets[o]]) >> bit) & 1u;
            if (differing > 0)
                ranked[ranked_count++] = {offsets[o], bit, differing};
        }
    // Stable, so that ties keep the offsets' rank and then the lower bit.
    std::stable_sort(ranked, ranked + ranked_count, [](const candidate& x, const candidate& y) {
        return x.differing > y.differing;
    });
    bool offset_taken[most_probe_bits] = {};
    auto take = [&](candidate& bit) {
        probes.offset[probes.used] = bit.offset;
        probes.bit[probes.used] = static_cast<std::uint8_t>(bit.bit);
        ++probes.used;
        bit.differing = 0;
    };
    for (unsigned r = 0; r < ranked_count && probes.used < bits_wanted; ++r) {
        const auto o = static_cast<unsigned>(
            std::find(offsets, offsets + offset_count, ranked[r].offset) - offsets);
        if (!offset_taken[o]) {
            offset_taken[o] = true;
            take(ranked[r]);
        }
    }
    for (unsigned r = 0; r < ranked_count && probes.used < bits_wanted; ++r)
        if (ranked[r].differing != 0)
            take(ranked[r]);
    sort_by_offset(probes);
}

std::uint32_t gather_probe(const unsigned char* data, const probe_set* set)
{
    if (set == nullptr)
        return 0;
    const unsigned used = set->used;
    std::uint32_t probe = 0;
    for (unsigned p = 0; p < used; ++p)
        probe |= std::uint32_t{(data[set->offset[p]] >> set->bit[p]) & 1u} << p;
    return probe;
}

template <typename Lane>
void fill_lanes(icon_record* const* icon_table, std::uint32_t record_count,
                const search_arrays& arrays, const std::vector<std::uint32_t>& code,
                lane_arrays<Lane>& lanes)
{
    auto probe_set_of = [&](std::uint32_t i) -> const probe_set* {
        const std::uint32_t set = arrays.groups[code[i]].probes;
        return set == no_record ? nullptr : &arrays.probe_sets[set];
    };
    // A block may start at any record: past the last, a block's lanes hold
    // padding_code, which no record has, so the scans find no hit there.
    lanes.codes.assign(std::size_t{record_count} + block_size - 1, padding_code<Lane>);
    lanes.probes.assign(std::size_t{record_count} + block_size - 1, 0);
    for (std::uint32_t i = 0; i < record_count; ++i) {
        // The record first, then, once it has come, its probe bytes.
        if (i + 2 * records_ahead < record_count)
            __builtin_prefetch(icon_table[i + 2 * records_ahead]);
        if (i + records_ahead < record_count)
            if (const probe_set* ahead = probe_set_of(i + records_ahead)) {
                // Its first and last probe byte: a loop over every probe's
                // line costs more than it saves.
                const unsigned char* data = icon_table[i + records_ahead]->data;
                __builtin_prefetch(data + ahead->offset[0]);
                __builtin_prefetch(data + ahead->offset[ahead->used - 1]);
            }
        lanes.codes[i] = static_cast<Lane>(code[i]);
        lanes.probes[i] = static_cast<Lane>(gather_probe(icon_table[i]->data, probe_set_of(i)));
    }
}

} // namespace

bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         code_width width, search_arrays& arrays)
{
    try {
        std::vector<std::uint32_t> code(record_count);
        std::vector<std::uint32_t> previous(record_count);
        group_by_length(icon_table, record_count, arrays.groups, code, previous);
        arrays.wide = width == code_width::wide || arrays.groups.size() > narrow_code_limit;
        const unsigned bits_wanted = arrays.wide ? 32 : 16;

        std::vector<std::uint8_t> differences;
        for (length_group& group : arrays.groups) {
            if (group.count < 2 || group.length == 0)
                continue;
            group.probes = static_cast<std::uint32_t>(arrays.probe_sets.size());
            arrays.probe_sets.emplace_back();
            choose_probes(icon_table, previous, group, bits_wanted, differences,
                          arrays.probe_sets.back());
        }
        previous = {};
        differences = {};

        if (arrays.wide)
            fill_lanes(icon_table, record_count, arrays, code, arrays.lanes32);
        else
            fill_lanes(icon_table, record_count, arrays, code, arrays.lanes16);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
