#include "icomatch.h"
#include "output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Probe bytes kept per record, packed into one 16-bit word.
constexpr unsigned probe_count = 2;
// Longer files are probed at fixed places instead: counting differences per
// byte would take more memory than it is worth for files that are not icons.
constexpr std::size_t largest_analysed_length = std::size_t{512} << 10;
// Neighbouring pairs of one length whose bytes are counted to place the probes
// (few enough for a byte per count).
constexpr std::uint32_t sampled_neighbours = 32;
constexpr std::uint32_t no_record = UINT32_MAX;
// Lengths are scanned as 16-bit codes: the index of their length group.
constexpr std::size_t most_length_groups = std::size_t{1} << 16;
// Records tested by one step of the scan.
constexpr unsigned block_size = 16;
// Rows of pairs scanned together: each block of codes and probes is loaded
// once for all of them, so the arrays stream through the cache an eighth as
// often.
constexpr unsigned rows_per_pass = 8;
// Each record lies in its own cache line, most in another page: loops that
// read every record fetch the ones this far ahead while they work.
constexpr std::uint32_t records_ahead = 16;

void print_match(const icon_record* first, const icon_record* second)
{
    output_match(first->name, second->name);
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
    std::uint32_t last;              // the group's last record in listing order
    std::size_t probes[probe_count]; // offsets of the probe bytes
    unsigned probes_used;
};

// Compact arrays beside the table, one entry per record, so that the pair
// loop scans four bytes per record instead of reaching into each record. Two
// records have the same length exactly when they have the same code.
struct search_arrays {
    std::vector<std::uint16_t> codes;  // the record's length group
    std::vector<std::uint16_t> probes; // its probe bytes, in the group's probe order
    std::vector<length_group> groups;
};

// Sorts records into length groups, in order of each length's first record.
// previous[i] is the record before i with the same length, or no_record. The
// lengths are looked up in an open-addressed table: only lengths are hashed,
// never contents. Returns false when there are too many lengths for a code.
bool group_by_length(icon_record* const* icon_table, std::uint32_t record_count,
                     search_arrays& arrays, std::vector<std::uint32_t>& previous)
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
        while (slots[slot] != no_record && arrays.groups[slots[slot]].length != length)
            slot = (slot + 1) & (slot_count - 1);
        if (slots[slot] == no_record) {
            if (arrays.groups.size() == most_length_groups)
                return false;
            slots[slot] = static_cast<std::uint32_t>(arrays.groups.size());
            arrays.groups.push_back({length, 0, no_record, {}, 0});
        }
        length_group& group = arrays.groups[slots[slot]];
        previous[i] = group.last;
        group.last = i;
        ++group.count;
        arrays.codes[i] = static_cast<std::uint16_t>(slots[slot]);
    }
    return true;
}

// Counts, for every byte offset, how many of up to sampled_neighbours pairs of
// neighbouring records of the group (in listing order, spread over the whole
// group) differ there; the most often differing offsets become the probes,
// as they split the group best. A sample can only make the probes worse,
// never the verdict wrong: every pair whose probes agree is compared whole.
void choose_probes(icon_record* const* icon_table, const std::vector<std::uint32_t>& previous,
                   length_group& group, std::vector<std::uint8_t>& differences)
{
    static_assert(sampled_neighbours <= UINT8_MAX);
    const std::size_t length = group.length;
    differences.assign(length, 0);
    std::uint8_t* counts = differences.data();
    const std::uint32_t stride = (group.count - 1 + sampled_neighbours - 1) / sampled_neighbours;
    std::uint32_t walked = 0;
    for (std::uint32_t i = group.last; previous[i] != no_record; i = previous[i]) {
        if (walked++ % stride != 0)
            continue;
        const unsigned char* a = icon_table[i]->data;
        const unsigned char* b = icon_table[previous[i]]->data;
        for (std::size_t offset = 0; offset < length; ++offset)
            counts[offset] = static_cast<std::uint8_t>(counts[offset] + (a[offset] != b[offset]));
    }

    // The probe_count highest counts, ties to the earlier offset.
    group.probes_used = 0;
    for (std::size_t offset = 0; offset < length; ++offset) {
        if (counts[offset] == 0)
            continue;
        unsigned place = group.probes_used;
        while (place > 0 && counts[group.probes[place - 1]] < counts[offset])
            --place;
        if (place == probe_count)
            continue;
        const unsigned kept = std::min(group.probes_used + 1, probe_count);
        for (unsigned moved = kept - 1; moved > place; --moved)
            group.probes[moved] = group.probes[moved - 1];
        group.probes[place] = offset;
        group.probes_used = kept;
    }
}

// Returns false when the arrays cannot be built (no memory, too many lengths).
bool build_search_arrays(icon_record* const* icon_table, std::uint32_t record_count,
                         search_arrays& arrays)
{
    try {
        // Padded by a block, so that a block load never reads past the end.
        arrays.codes.resize(record_count + block_size);
        arrays.probes.resize(record_count + block_size);
        std::vector<std::uint32_t> previous(record_count);
        if (!group_by_length(icon_table, record_count, arrays, previous))
            return false;

        std::vector<std::uint8_t> differences;
        for (length_group& group : arrays.groups) {
            if (group.count < 2 || group.length == 0)
                continue;
            if (group.length <= largest_analysed_length) {
                choose_probes(icon_table, previous, group, differences);
            } else {
                for (unsigned p = 0; p < probe_count; ++p)
                    group.probes[p] = p * group.length / probe_count;
                group.probes_used = probe_count;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    for (std::uint32_t i = 0; i < record_count; ++i) {
        // The record first, then, once it has come, its probe bytes.
        if (i + 2 * records_ahead < record_count)
            __builtin_prefetch(icon_table[i + 2 * records_ahead]);
        if (i + records_ahead < record_count) {
            const length_group& ahead = arrays.groups[arrays.codes[i + records_ahead]];
            for (unsigned p = 0; p < ahead.probes_used; ++p)
                __builtin_prefetch(icon_table[i + records_ahead]->data + ahead.probes[p]);
        }
        const length_group& group = arrays.groups[arrays.codes[i]];
        unsigned probe = 0;
        for (unsigned p = 0; p < group.probes_used; ++p)
            probe |= unsigned{icon_table[i]->data[group.probes[p]]} << (8 * p);
        arrays.probes[i] = static_cast<std::uint16_t>(probe);
    }
    return true;
}

// For a pair whose codes and probe bytes agree: the whole verdict.
void report_if_same(icon_record* const* icon_table, std::size_t j, std::size_t k)
{
    const icon_record* first = icon_table[j];
    const icon_record* second = icon_table[k];
    if (first->length == second->length && first->length > 0 &&
        std::memcmp(first->data, second->data, first->length) == 0)
        print_match(first, second);
}

// Hits a row keeps for later: the block that starts at k, one bit per record.
struct block_hits_at {
    std::size_t k;
    std::uint16_t hits;
};

// The rows j, j + 1, ... of one pass. The first row's matches are printed as
// the scan finds them; the other rows keep their hits, in scan order, until
// the rows before them are done.
struct row_pass {
    std::size_t first_row;
    std::size_t beyond; // the first k past the pass's own rows
    unsigned rows;
    std::uint16_t codes[rows_per_pass];
    std::uint16_t probes[rows_per_pass];
    // Empty first files match nothing: their rows take no hits.
    bool live[rows_per_pass];
    std::vector<block_hits_at> later[rows_per_pass];
};

// hits: one bit per record of the block that starts at k.
void take_hits(icon_record* const* icon_table, row_pass& pass, unsigned row, std::size_t k,
               unsigned hits)
{
    if (row > 0) {
        // Room for a block of every k was reserved: this cannot throw.
        pass.later[row].push_back({k, static_cast<std::uint16_t>(hits)});
        return;
    }
    for (; hits != 0; hits &= hits - 1)
        report_if_same(icon_table, pass.first_row, k + static_cast<unsigned>(__builtin_ctz(hits)));
}

void report_later(icon_record* const* icon_table, row_pass& pass, unsigned row)
{
    for (const block_hits_at& block : pass.later[row])
        for (unsigned hits = block.hits; hits != 0; hits &= hits - 1)
            report_if_same(icon_table, pass.first_row + row,
                           block.k + static_cast<unsigned>(__builtin_ctz(hits)));
    pass.later[row].clear();
}

// Sixteen-bit lanes, four to a 64-bit word: the scan in plain C++.
constexpr std::uint64_t lane_ones = 0x0001000100010001u;
constexpr std::uint64_t lane_tops = 0x8000800080008000u;
constexpr std::uint64_t lane_rests = 0x7FFF7FFF7FFF7FFFu;

// The top bit of each lane of x set exactly where that lane is zero (no
// carry crosses from one lane into the next).
std::uint64_t zero_lanes(std::uint64_t x)
{
    return ~(((x & lane_rests) + lane_rests) | x) & lane_tops;
}

// The records of a block whose code equals the row's and, only where it
// does, whose probe bytes equal the row's too, as bits.
unsigned block_hits(const std::uint16_t* codes, const std::uint16_t* probes, std::uint16_t code,
                    std::uint16_t probe)
{
    const std::uint64_t codes_wanted = code * lane_ones;
    const std::uint64_t probes_wanted = probe * lane_ones;
    unsigned hits = 0;
    for (unsigned word = 0; word < block_size / 4; ++word) {
        std::uint64_t four_codes;
        std::uint64_t four_probes;
        std::memcpy(&four_codes, codes + 4 * word, sizeof four_codes);
        std::memcpy(&four_probes, probes + 4 * word, sizeof four_probes);
        const std::uint64_t same_code = (zero_lanes(four_codes ^ codes_wanted) >> 15) * 0xFFFF;
        // The probe bytes of other lengths are cleared before the comparison
        // and count as different after it.
        const std::uint64_t same =
            zero_lanes(((four_probes & same_code) ^ probes_wanted) | ~same_code);
        for (unsigned lane = 0; lane < 4; ++lane)
            hits |= static_cast<unsigned>(same >> (16 * lane + 15) & 1) << (4 * word + lane);
    }
    return hits;
}

void scan_blocks(icon_record* const* icon_table, const search_arrays& arrays, row_pass& pass,
                 std::size_t k, std::size_t end)
{
    for (; k < end; k += block_size)
        for (unsigned row = 0; row < pass.rows; ++row)
            if (pass.live[row])
                if (const unsigned hits = block_hits(&arrays.codes[k], &arrays.probes[k],
                                                     pass.codes[row], pass.probes[row]))
                    take_hits(icon_table, pass, row, k, hits);
}

// Whether all rows of the pass, the unused ones past the last included, have
// one code: then one comparison of the codes serves every row.
bool rows_share_code(const row_pass& pass)
{
    return std::all_of(pass.codes, pass.codes + rows_per_pass,
                       [&pass](std::uint16_t code) { return code == pass.codes[0]; });
}

#if defined(__x86_64__)
// Every x86-64 processor has SSE2: the block as two halves of eight lanes,
// each step as the AVX2 scan below takes it.
inline __m128i same_in_half_sse2(__m128i codes, __m128i probes, __m128i row_code, __m128i row_probe)
{
    const __m128i same_code = _mm_cmpeq_epi16(codes, row_code);
    // The probe bytes of other lengths are cleared before the comparison;
    // the mask drops those lanes again after it.
    const __m128i same_probe = _mm_cmpeq_epi16(_mm_and_si128(probes, same_code), row_probe);
    return _mm_and_si128(same_code, same_probe);
}

__attribute__((noinline)) void take_block_hits_sse2(icon_record* const* icon_table,
                                                    const search_arrays& arrays, row_pass& pass,
                                                    std::size_t k)
{
    const auto* codes = reinterpret_cast<const __m128i*>(&arrays.codes[k]);
    const auto* probes = reinterpret_cast<const __m128i*>(&arrays.probes[k]);
    for (unsigned row = 0; row < pass.rows; ++row) {
        if (!pass.live[row])
            continue;
        const __m128i row_code = _mm_set1_epi16(static_cast<short>(pass.codes[row]));
        const __m128i row_probe = _mm_set1_epi16(static_cast<short>(pass.probes[row]));
        const __m128i low =
            same_in_half_sse2(_mm_loadu_si128(codes), _mm_loadu_si128(probes), row_code, row_probe);
        const __m128i high = same_in_half_sse2(_mm_loadu_si128(codes + 1),
                                               _mm_loadu_si128(probes + 1), row_code, row_probe);
        // One byte per lane, then one bit per lane.
        if (const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high))))
            take_hits(icon_table, pass, row, k, hits);
    }
}

void scan_blocks_sse2(icon_record* const* icon_table, const search_arrays& arrays, row_pass& pass,
                      std::size_t k, std::size_t end)
{
    __m128i row_code[rows_per_pass];
    __m128i row_probe[rows_per_pass];
    for (unsigned row = 0; row < rows_per_pass; ++row) {
        row_code[row] = _mm_set1_epi16(static_cast<short>(pass.codes[row]));
        row_probe[row] = _mm_set1_epi16(static_cast<short>(pass.probes[row]));
    }
    const bool one_code = rows_share_code(pass);
    const std::uint16_t* all_codes = arrays.codes.data();
    const std::uint16_t* all_probes = arrays.probes.data();
    for (; k < end; k += block_size) {
        const auto* codes = reinterpret_cast<const __m128i*>(all_codes + k);
        const auto* probes = reinterpret_cast<const __m128i*>(all_probes + k);
        const __m128i codes_low = _mm_loadu_si128(codes);
        const __m128i codes_high = _mm_loadu_si128(codes + 1);
        const __m128i probes_low = _mm_loadu_si128(probes);
        const __m128i probes_high = _mm_loadu_si128(probes + 1);
        __m128i any_low = _mm_setzero_si128();
        __m128i any_high = _mm_setzero_si128();
        if (one_code) {
            // See the AVX2 scan: one code lane mask serves every row.
            const __m128i same_low = _mm_cmpeq_epi16(codes_low, row_code[0]);
            const __m128i same_high = _mm_cmpeq_epi16(codes_high, row_code[0]);
            const __m128i kept_low = _mm_and_si128(probes_low, same_low);
            const __m128i kept_high = _mm_and_si128(probes_high, same_high);
#pragma GCC unroll 8
            for (unsigned row = 0; row < rows_per_pass; ++row) {
                any_low = _mm_or_si128(any_low, _mm_cmpeq_epi16(kept_low, row_probe[row]));
                any_high = _mm_or_si128(any_high, _mm_cmpeq_epi16(kept_high, row_probe[row]));
            }
            any_low = _mm_and_si128(any_low, same_low);
            any_high = _mm_and_si128(any_high, same_high);
        } else {
#pragma GCC unroll 8
            for (unsigned row = 0; row < rows_per_pass; ++row) {
                any_low = _mm_or_si128(any_low, same_in_half_sse2(codes_low, probes_low,
                                                                  row_code[row], row_probe[row]));
                any_high = _mm_or_si128(any_high, same_in_half_sse2(codes_high, probes_high,
                                                                    row_code[row], row_probe[row]));
            }
        }
        // Most blocks hold no hit for any row: one test for all of them.
        if (_mm_movemask_epi8(_mm_or_si128(any_low, any_high)) != 0)
            take_block_hits_sse2(icon_table, arrays, pass, k);
    }
}

// The records of a block that agree with a row in code and, only where the
// code agrees, in probe bytes: all ones in their lanes.
__attribute__((target("avx2"))) inline __m256i
same_in_block_avx2(__m256i codes, __m256i probes, __m256i row_code, __m256i row_probe)
{
    const __m256i same_code = _mm256_cmpeq_epi16(codes, row_code);
    // The probe bytes of other lengths are cleared before the comparison;
    // the mask drops those lanes again after it.
    const __m256i same_probe = _mm256_cmpeq_epi16(_mm256_and_si256(probes, same_code), row_probe);
    return _mm256_and_si256(same_code, same_probe);
}

// The rare block with a hit for some row: each row's lanes are worked out
// again here, so that the scan keeps nothing but their union.
__attribute__((target("avx2"), noinline)) void take_block_hits_avx2(icon_record* const* icon_table,
                                                                    const search_arrays& arrays,
                                                                    row_pass& pass, std::size_t k)
{
    const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&arrays.codes[k]));
    const __m256i probes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&arrays.probes[k]));
    for (unsigned row = 0; row < pass.rows; ++row) {
        if (!pass.live[row])
            continue;
        const __m256i same = same_in_block_avx2(
            codes, probes, _mm256_set1_epi16(static_cast<short>(pass.codes[row])),
            _mm256_set1_epi16(static_cast<short>(pass.probes[row])));
        // Each lane's all-ones word to one byte, in lane order, then one bit.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(same, same), 0xD8);
        if (const auto hits = static_cast<unsigned>(_mm256_movemask_epi8(bytes)) & 0xFFFFu)
            take_hits(icon_table, pass, row, k, hits);
    }
}

__attribute__((target("avx2"))) void scan_blocks_avx2(icon_record* const* icon_table,
                                                      const search_arrays& arrays, row_pass& pass,
                                                      std::size_t k, std::size_t end)
{
    __m256i row_code[rows_per_pass];
    __m256i row_probe[rows_per_pass];
    for (unsigned row = 0; row < rows_per_pass; ++row) {
        row_code[row] = _mm256_set1_epi16(static_cast<short>(pass.codes[row]));
        row_probe[row] = _mm256_set1_epi16(static_cast<short>(pass.probes[row]));
    }
    const std::uint16_t* all_codes = arrays.codes.data();
    const std::uint16_t* all_probes = arrays.probes.data();
    if (rows_share_code(pass)) {
        // All rows of one length, as in most directories: the code lanes
        // and the cleared probe words serve every row, and the lanes of other
        // lengths are dropped from the union once per block.
        for (; k < end; k += block_size) {
            const __m256i same_code = _mm256_cmpeq_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(all_codes + k)), row_code[0]);
            const __m256i probes = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(all_probes + k)), same_code);
            __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 8
            for (unsigned row = 0; row < rows_per_pass; ++row)
                any = _mm256_or_si256(any, _mm256_cmpeq_epi16(probes, row_probe[row]));
            if (!_mm256_testz_si256(any, same_code))
                take_block_hits_avx2(icon_table, arrays, pass, k);
        }
        return;
    }
    for (; k < end; k += block_size) {
        const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(all_codes + k));
        const __m256i probes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(all_probes + k));
        __m256i any = _mm256_setzero_si256();
        // Every row, even past the last in the final pass, so that the loop
        // unrolls and the rows' words stay in registers.
#pragma GCC unroll 8
        for (unsigned row = 0; row < rows_per_pass; ++row)
            any = _mm256_or_si256(any,
                                  same_in_block_avx2(codes, probes, row_code[row], row_probe[row]));
        // Most blocks hold no hit for any row: one test for all of them.
        if (!_mm256_testz_si256(any, any))
            take_block_hits_avx2(icon_table, arrays, pass, k);
    }
}
#endif

// Pairs (j, k) for the rows of one pass, in the order they are printed: a
// row's pairs with the pass's own later rows, then its pairs beyond the pass.
void scan_pass(icon_record* const* icon_table, const search_arrays& arrays, row_pass& pass,
               std::size_t record_count, pair_scan scan)
{
    const std::uint16_t* codes = arrays.codes.data();
    const std::uint16_t* probes = arrays.probes.data();
    auto scan_inside = [&](unsigned row) {
        const std::size_t j = pass.first_row + row;
        if (pass.live[row])
            for (std::size_t k = j + 1; k < pass.beyond; ++k)
                if (codes[k] == codes[j] && probes[k] == probes[j])
                    report_if_same(icon_table, j, k);
    };

    scan_inside(0);
    const std::size_t blocks_end =
        pass.beyond + (record_count - pass.beyond) / block_size * block_size;
    switch (scan) {
#if defined(__x86_64__)
    case pair_scan::probed_avx2:
        scan_blocks_avx2(icon_table, arrays, pass, pass.beyond, blocks_end);
        break;
    case pair_scan::probed_sse2:
        scan_blocks_sse2(icon_table, arrays, pass, pass.beyond, blocks_end);
        break;
#endif
    default:
        scan_blocks(icon_table, arrays, pass, pass.beyond, blocks_end);
    }
    if (blocks_end < record_count)
        for (unsigned row = 0; row < pass.rows; ++row) {
            unsigned hits = 0;
            if (pass.live[row])
                for (std::size_t k = blocks_end; k < record_count; ++k)
                    if (codes[k] == pass.codes[row] && probes[k] == pass.probes[row])
                        hits |= 1u << (k - blocks_end);
            if (hits != 0)
                take_hits(icon_table, pass, row, blocks_end, hits);
        }

    for (unsigned row = 1; row < pass.rows; ++row) {
        scan_inside(row);
        report_later(icon_table, pass, row);
    }
}

void probed_search(icon_record* const* icon_table, std::size_t record_count,
                   const search_arrays& arrays, pair_scan scan)
{
    row_pass pass{};
    try {
        for (unsigned row = 1; row < rows_per_pass; ++row)
            pass.later[row].reserve(record_count / block_size + 1);
    } catch (const std::bad_alloc&) {
        plain_search(icon_table, record_count);
        return;
    }
    for (std::size_t j = 0; j + 1 < record_count; j += pass.rows) {
        pass.first_row = j;
        pass.rows =
            static_cast<unsigned>(std::min<std::size_t>(rows_per_pass, record_count - 1 - j));
        pass.beyond = j + pass.rows;
        for (unsigned row = 0; row < rows_per_pass; ++row) {
            const bool in_pass = row < pass.rows;
            pass.codes[row] = in_pass ? arrays.codes[j + row] : 0;
            pass.probes[row] = in_pass ? arrays.probes[j + row] : 0;
            pass.live[row] = in_pass && arrays.groups[arrays.codes[j + row]].length > 0;
        }
        scan_pass(icon_table, arrays, pass, record_count, scan);
    }
}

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
    case pair_scan::probed_sse2:
#if defined(__x86_64__)
        return true;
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
        scan = pair_scan_available(pair_scan::probed_avx2)   ? pair_scan::probed_avx2
               : pair_scan_available(pair_scan::probed_sse2) ? pair_scan::probed_sse2
                                                             : pair_scan::probed;
    search_arrays arrays;
    if (scan == pair_scan::plain || record_count < 2 || record_count >= no_record ||
        !build_search_arrays(icon_table, static_cast<std::uint32_t>(record_count), arrays))
        plain_search(icon_table, record_count);
    else
        probed_search(icon_table, record_count, arrays, scan);
    flush_output();
}

void find_matches(icon_record* const* icon_table, std::size_t record_count)
{
    find_matches_using(icon_table, record_count, pair_scan::best);
}
