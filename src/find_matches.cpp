#include "icomatch.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Probe bytes kept per record, packed into one 32-bit word.
constexpr std::size_t probe_count = 4;
// Longer files are probed at fixed places instead: counting differences per
// byte would take more memory than it is worth for files that are not icons.
constexpr std::size_t largest_analysed_length = std::size_t{512} << 10;
constexpr std::uint32_t no_record = UINT32_MAX;

void print_match(const icon_record* first, const icon_record* second)
{
    std::fputs(first->name, stdout);
    std::fputs(" matches ", stdout);
    std::fputs(second->name, stdout);
    std::putc('\n', stdout);
}

void plain_search(icon_record* const* icon_table, std::size_t record_count)
{
    for (std::size_t j = 0; j < record_count; ++j) {
        const icon_record* first = icon_table[j];
        const std::size_t length = first->length;
        for (std::size_t k = j + 1; k < record_count; ++k) {
            const icon_record* second = icon_table[k];
            // Length first, so that most pairs cost one comparison; empty
            // files have nothing in common to report.
            if (second->length == length && length > 0 &&
                std::memcmp(first->data, second->data, length) == 0)
                print_match(first, second);
        }
    }
}

// The records of one length.
struct length_group {
    std::size_t length;
    std::uint32_t count;
    std::uint32_t last; // the group's last record in listing order
    // Every record of this length holds the same bytes outside
    // [compare_from, compare_to): those bytes cannot tell two of them apart.
    std::size_t compare_from;
    std::size_t compare_to;
    std::size_t probes[probe_count]; // offsets of the probe bytes
    unsigned probes_used;
};

// Compact arrays beside the table, one entry per record, so that the pair
// loop scans a few bytes per record instead of reaching into each record.
struct search_arrays {
    std::vector<std::uint32_t> lengths; // the length, clipped to 32 bits
    std::vector<std::uint32_t> probes;  // the probe bytes, in the group's probe order
    std::vector<std::uint32_t> groups;  // index into group_list
    std::vector<length_group> group_list;
};

// Sorts records into length groups, in order of each length's first record.
// previous[i] is the record before i with the same length, or no_record. The
// lengths are looked up in an open-addressed table: only lengths are hashed,
// never contents.
void group_by_length(icon_record* const* icon_table, std::uint32_t record_count,
                     search_arrays& arrays, std::vector<std::uint32_t>& previous)
{
    std::size_t slot_count = 16;
    while (slot_count < 2 * std::size_t{record_count})
        slot_count *= 2;
    std::vector<std::uint32_t> slots(slot_count, no_record);
    for (std::uint32_t i = 0; i < record_count; ++i) {
        const std::size_t length = icon_table[i]->length;
        std::size_t slot = (length * 0x9E3779B97F4A7C15u) >> 32 & (slot_count - 1);
        while (slots[slot] != no_record && arrays.group_list[slots[slot]].length != length)
            slot = (slot + 1) & (slot_count - 1);
        if (slots[slot] == no_record) {
            slots[slot] = static_cast<std::uint32_t>(arrays.group_list.size());
            arrays.group_list.push_back({length, 0, no_record, 0, length, {}, 0});
        }
        length_group& group = arrays.group_list[slots[slot]];
        previous[i] = group.last;
        group.last = i;
        ++group.count;
        arrays.groups[i] = slots[slot];
        arrays.lengths[i] = length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(length);
    }
}

// Counts, for every byte offset, how many neighbouring records of the group
// (in listing order) differ there. An offset where no neighbours differ holds
// the same byte in every record of the group. The most often differing
// offsets become the probes: they split the group best.
void choose_probes(icon_record* const* icon_table, const std::vector<std::uint32_t>& previous,
                   length_group& group, std::vector<std::uint32_t>& differences)
{
    const std::size_t length = group.length;
    differences.assign(length, 0);
    std::uint32_t* counts = differences.data();
    for (std::uint32_t i = group.last; previous[i] != no_record; i = previous[i]) {
        const unsigned char* a = icon_table[i]->data;
        const unsigned char* b = icon_table[previous[i]]->data;
        for (std::size_t offset = 0; offset < length; ++offset)
            counts[offset] += a[offset] != b[offset];
    }

    std::size_t from = 0;
    while (from < length && counts[from] == 0)
        ++from;
    std::size_t to = length;
    while (to > from && counts[to - 1] == 0)
        --to;
    group.compare_from = from;
    group.compare_to = to;

    // The probe_count highest counts, ties to the earlier offset.
    group.probes_used = 0;
    for (std::size_t offset = from; offset < to; ++offset) {
        if (counts[offset] == 0)
            continue;
        unsigned place = group.probes_used;
        while (place > 0 && counts[group.probes[place - 1]] < counts[offset])
            --place;
        if (place == probe_count)
            continue;
        const unsigned kept = group.probes_used < probe_count ? group.probes_used + 1 : probe_count;
        for (unsigned moved = kept - 1; moved > place; --moved)
            group.probes[moved] = group.probes[moved - 1];
        group.probes[place] = offset;
        group.probes_used = kept;
    }
}

bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         search_arrays& arrays)
{
    try {
        arrays.lengths.resize(record_count);
        arrays.probes.resize(record_count);
        arrays.groups.resize(record_count);
        std::vector<std::uint32_t> previous(record_count);
        group_by_length(icon_table, record_count, arrays, previous);

        std::vector<std::uint32_t> differences;
        for (length_group& group : arrays.group_list) {
            if (group.count < 2 || group.length == 0)
                continue;
            if (group.length <= largest_analysed_length) {
                choose_probes(icon_table, previous, group, differences);
            } else {
                for (std::size_t p = 0; p < probe_count; ++p)
                    group.probes[p] = p * group.length / probe_count;
                group.probes_used = probe_count;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    for (std::uint32_t i = 0; i < record_count; ++i) {
        const length_group& group = arrays.group_list[arrays.groups[i]];
        std::uint32_t probe = 0;
        for (unsigned p = 0; p < group.probes_used; ++p)
            probe |= std::uint32_t{icon_table[i]->data[group.probes[p]]} << (8 * p);
        arrays.probes[i] = probe;
    }
    return true;
}

// For a pair whose clipped lengths and probe bytes agree: the whole verdict.
void report_if_same(icon_record* const* icon_table, const search_arrays& arrays, std::size_t j,
                    std::size_t k)
{
    const icon_record* first = icon_table[j];
    const icon_record* second = icon_table[k];
    const length_group& group = arrays.group_list[arrays.groups[j]];
    if (first->length == second->length &&
        std::memcmp(first->data + group.compare_from, second->data + group.compare_from,
                    group.compare_to - group.compare_from) == 0)
        print_match(first, second);
}

// One row of pairs (j, k), k > j, eight k at a time: the lengths of a block
// first, and its probe bytes only when some length is equal.
void scan_row(icon_record* const* icon_table, const search_arrays& arrays, std::size_t j,
              std::size_t record_count)
{
    const std::uint32_t* lengths = arrays.lengths.data();
    const std::uint32_t* probes = arrays.probes.data();
    const std::uint32_t length = lengths[j];
    const std::uint32_t probe = probes[j];
    std::size_t k = j + 1;
    for (; k + 8 <= record_count; k += 8) {
        unsigned same = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            same |= unsigned{lengths[k + lane] == length} << lane;
        if (same == 0)
            continue;
        unsigned same_probe = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            same_probe |= unsigned{probes[k + lane] == probe} << lane;
        for (same &= same_probe; same != 0; same &= same - 1)
            report_if_same(icon_table, arrays, j, k + static_cast<unsigned>(__builtin_ctz(same)));
    }
    for (; k < record_count; ++k)
        if (lengths[k] == length && probes[k] == probe)
            report_if_same(icon_table, arrays, j, k);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void scan_row_avx2(icon_record* const* icon_table,
                                                   const search_arrays& arrays, std::size_t j,
                                                   std::size_t record_count)
{
    const std::uint32_t* lengths = arrays.lengths.data();
    const std::uint32_t* probes = arrays.probes.data();
    const __m256i length = _mm256_set1_epi32(static_cast<int>(lengths[j]));
    const __m256i probe = _mm256_set1_epi32(static_cast<int>(probes[j]));
    std::size_t k = j + 1;
    for (; k + 8 <= record_count; k += 8) {
        const __m256i same_length = _mm256_cmpeq_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lengths + k)), length);
        if (_mm256_testz_si256(same_length, same_length))
            continue;
        const __m256i same_probe = _mm256_cmpeq_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(probes + k)), probe);
        auto same = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(same_length, same_probe))));
        for (; same != 0; same &= same - 1)
            report_if_same(icon_table, arrays, j, k + static_cast<unsigned>(__builtin_ctz(same)));
    }
    for (; k < record_count; ++k)
        if (lengths[k] == lengths[j] && probes[k] == probes[j])
            report_if_same(icon_table, arrays, j, k);
}
#endif

} // namespace

bool pair_scan_available(pair_scan scan)
{
    switch (scan) {
    case pair_scan::probed_avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    default:
        return true;
    }
}

void find_matches_using(icon_record* const* icon_table, std::size_t record_count, pair_scan scan)
{
    if (scan == pair_scan::best)
        scan = pair_scan_available(pair_scan::probed_avx2) ? pair_scan::probed_avx2
                                                          : pair_scan::probed;
    search_arrays arrays;
    if (scan == pair_scan::plain || record_count < 2 || record_count >= no_record ||
        !build_search_arrays(icon_table, static_cast<std::uint32_t>(record_count), arrays)) {
        plain_search(icon_table, record_count);
        return;
    }
    for (std::size_t j = 0; j + 1 < record_count; ++j) {
        // An empty first file matches nothing: its row is not scanned.
        if (icon_table[j]->length == 0)
            continue;
#if defined(__x86_64__)
        if (scan == pair_scan::probed_avx2) {
            scan_row_avx2(icon_table, arrays, j, record_count);
            continue;
        }
#endif
        scan_row(icon_table, arrays, j, record_count);
    }
}

void find_matches(icon_record* const* icon_table, std::size_t record_count)
{
    find_matches_using(icon_table, record_count, pair_scan::best);
}
