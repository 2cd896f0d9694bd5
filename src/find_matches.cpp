// The pair search's driver. Every pair (j, k) is visited in order with one
// comparison of two small integers; what makes that enough is done once,
// before the pairs.
//
// 1. Classes (class_ids.cpp, icon_classes.cpp). The records are grouped
//    by ordering them by length (only lengths are ordered), and each length's
//    records split into their exact classes of equal contents by comparison
//    with a reference: a class's members agree on their bytes [0, s), its
//    middle member is the reference, and every other member is compared with
//    it from s to their first difference. Those equal to it join its class;
//    the rest split by (offset, byte there), each subclass refined again from
//    that offset + 1. Each comparison of two bytes reads a byte of a member
//    (not the reference) that no comparison read before: its next
//    comparisons start past the offset where this one stopped. So the byte
//    comparisons number at most the bytes of all records, though a
//    reference's bytes are read once for each member compared with it; no
//    contents are hashed or ordered. All of it is done in place, in about
//    eight bytes a record.
// 2. Class ids (class_ids.cpp). Every class of every length gets a
//    number, in order of its first record: one 32-bit id a record, equal
//    exactly when lengths and contents are, so a hit is a match; kept as
//    lanes of its high and its low 16 bits, twice as many to an instruction.
// 3. Passes of rows (here). Eight rows j share each pass over the lanes; a
//    scan (scan_*.cpp, the fastest that runs here, from scan_table.cpp)
//    tests a block of 32 records k against all eight at once and hands each
//    row its hits. The first row's matches are printed as found, the
//    others' kept until the rows before them are done, so that lines come in
//    the table loop's order.
// 4. Fallback. Without the memory for the ids and their passes, the table
//    loop: every pair through the table, lengths first, then the words at
//    each record's ends, then memcmp. Both ways print the same lines.
#include "class_ids.h"
#include "icomatch.h"
#include "output.h"
#include "pair_scans.h"
#include "pair_search.h"
#include "progress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Record i's name and its length: from its copy once it has been measured,
// if it fits one.
const char* name_of(const row_pass& pass, std::size_t i, std::size_t& length)
{
    const bool fits = pass.name_copies != nullptr;
    char* copy = fits ? pass.name_copies + i * name_copy_size : nullptr;
    std::uint16_t& known = pass.name_lengths[i];
    if (known != 0) {
        length = known;
        return fits && known <= name_copy_size ? copy : pass.icon_table[i]->name;
    }
    // A listed name is at most a few hundred bytes; a longer one (only a
    // caller's own records can have it) is measured every time.
    const char* name = pass.icon_table[i]->name;
    length = std::strlen(name);
    if (length <= UINT16_MAX)
        known = static_cast<std::uint16_t>(length);
    if (!fits || length > name_copy_size)
        return name;
    std::memcpy(copy, name, length);
    return copy;
}

// The match (j, k): its line's head is built once for all of row j's lines,
// when the row's first match is found.
void print_match(row_pass& pass, std::size_t j, std::size_t k)
{
    std::size_t length;
    if (pass.head_row != j) {
        const char* first = name_of(pass, j, length);
        output_match_first(first, length);
        pass.head_row = j;
    }
    const char* second = name_of(pass, k, length);
    output_match_second(second, length);
}

// The matches of row j in the block that starts at k (bit i: record k + i):
// once every name among them has its copy, all their lines at once.
void print_hits(row_pass& pass, std::size_t j, std::size_t k, std::uint32_t hits)
{
    std::size_t length;
    if (pass.head_row != j) {
        const char* first = name_of(pass, j, length);
        output_match_first(first, length);
        pass.head_row = j;
    }
    bool copied = pass.name_copies != nullptr;
    for (std::uint32_t left = hits; left != 0; left &= left - 1) {
        name_of(pass, k + static_cast<unsigned>(__builtin_ctz(left)), length);
        copied = copied && length <= name_copy_size;
    }
    if (copied) {
        output_match_seconds(pass.name_copies + k * name_copy_size, pass.name_lengths + k, hits);
        return;
    }
    for (; hits != 0; hits &= hits - 1)
        print_match(pass, j, k + static_cast<unsigned>(__builtin_ctz(hits)));
}

// A record's bytes where a load or two reach them all, as words to compare
// before any call: for a length of 8 or more its first and last eight bytes;
// below that every byte, in overlapping loads (1 to 3 bytes: the first, the
// middle and the last; 4 to 7: the first and the last four), and last 0. Two
// records of one length have equal words when their bytes there are equal,
// whatever the byte order.
struct record_words {
    std::uint64_t first;
    std::uint64_t last;
};

std::uint64_t load_u64(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::uint32_t load_u32(const unsigned char* p)
{
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

record_words words_of(const unsigned char* data, std::size_t length)
{
    if (length >= 8)
        return {load_u64(data), load_u64(data + length - 8)};
    if (length >= 4)
        return {load_u32(data) | std::uint64_t{load_u32(data + length - 4)} << 32, 0};
    return {data[0] | std::uint64_t{data[length / 2]} << 8 | std::uint64_t{data[length - 1]} << 16,
            0};
}

// The reference way, and the way when memory is short even for the class ids:
// every pair through the table, with no memory of its own. Lengths first, so
// that most pairs of different lengths cost one comparison; then the words of
// each record's ends, which settle every pair of up to 16 bytes and most
// others, before memcmp compares the bytes between them. Empty files have
// nothing in common to report.
void table_loop(icon_record* const* icon_table, std::size_t record_count)
{
    // Every pair through the table can take minutes for tens of thousands
    // of icons: a person at a terminal sees the rows go by.
    start_progress(progress_kind::comparing, record_count);
    for (std::size_t j = 0; j < record_count; ++j) {
        note_progress(j);
        const icon_record* first = icon_table[j];
        const std::size_t length = first->length;
        if (length == 0)
            continue;
        const record_words words = words_of(first->data, length);
        for (std::size_t k = j + 1; k < record_count; ++k) {
            const icon_record* second = icon_table[k];
            if (second->length != length)
                continue;
            const record_words other = words_of(second->data, length);
            if (other.first == words.first && other.last == words.last &&
                (length <= 16 || std::memcmp(first->data + 8, second->data + 8, length - 16) == 0))
                output_match(first->name, second->name);
        }
    }
    finish_progress();
}

void report_later(row_pass& pass, unsigned row)
{
    for (const block_hits_at& block : pass.later[row])
        print_hits(pass, pass.first_row + row, block.k, block.hits);
    pass.later[row].clear();
}

// The one dispatch to the scans' entry points, a case for every way: a way
// added to pair_scan without one is a compiler warning (-Wswitch). The driver
// runs only scans that are available, so a case whose scan this build lacks
// is never taken.
void scan_blocks_using(pair_scan scan, const class_id_array& ids, row_pass& pass, std::size_t k,
                       std::size_t end)
{
    switch (scan) {
    case pair_scan::avx2:
#if defined(ICOMATCH_SCAN_AVX2)
        scan_avx2(ids.high.data(), ids.low.data(), pass, k, end);
        return;
#else
        break;
#endif
    case pair_scan::sse2:
#if defined(ICOMATCH_SCAN_SSE2)
        scan_sse2(ids.high.data(), ids.low.data(), pass, k, end);
        return;
#else
        break;
#endif
    case pair_scan::neon:
#if defined(ICOMATCH_SCAN_NEON)
        scan_neon(ids.high.data(), ids.low.data(), pass, k, end);
        return;
#else
        break;
#endif
    case pair_scan::portable:
    case pair_scan::table_loop: // never given a pass
        break;
    }
    scan_portable(ids.high.data(), ids.low.data(), pass, k, end);
}

// Pairs (j, k) for the rows of one pass, in the order they are printed: a
// row's pairs with the pass's own later rows, then its pairs beyond the pass.
void scan_pass(const class_id_array& ids, row_pass& pass, std::size_t record_count, pair_scan scan)
{
    auto scan_inside = [&](unsigned row) {
        const std::size_t j = pass.first_row + row;
        if (pass.live[row])
            for (std::size_t k = j + 1; k < pass.beyond; ++k)
                if (class_id(ids, k) == class_id(ids, j))
                    print_match(pass, j, k);
    };
    scan_inside(0);
    const std::size_t blocks_end =
        pass.beyond + (record_count - pass.beyond + block_size - 1) / block_size * block_size;
    scan_blocks_using(scan, ids, pass, pass.beyond, blocks_end);

    for (unsigned row = 1; row < pass.rows; ++row) {
        scan_inside(row);
        report_later(pass, row);
    }
}

// Every pair through the passes over the class ids. Returns false, having
// printed nothing, without the memory for the passes' reserve.
bool class_search(icon_record* const* icon_table, std::size_t record_count,
                  const class_id_array& ids, pair_scan scan, std::size_t memory_left)
{
    row_pass pass{};
    pass.icon_table = icon_table;
    pass.head_row = SIZE_MAX;
    if (pass_memory(record_count) > memory_left)
        return false;
    std::vector<std::uint16_t> name_lengths;
    std::unique_ptr<char[]> name_copies;
    try {
        for (unsigned row = 1; row < rows_per_pass; ++row)
            pass.later[row].reserve(hit_blocks(record_count));
        name_lengths.resize(record_count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Left as allocated (a slot is written before it is read), and gone
    // without when the memory cannot be had.
    if (record_count * name_copy_size <= memory_left - pass_memory(record_count)) {
        try {
            name_copies.reset(new char[record_count * name_copy_size]);
        } catch (const std::bad_alloc&) {
        }
    }
    pass.name_lengths = name_lengths.data();
    pass.name_copies = name_copies.get();
    for (std::size_t j = 0; j + 1 < record_count; j += pass.rows) {
        pass.first_row = j;
        pass.rows =
            static_cast<unsigned>(std::min<std::size_t>(rows_per_pass, record_count - 1 - j));
        pass.beyond = j + pass.rows;
        unsigned first_live = rows_per_pass;
        for (unsigned row = 0; row < rows_per_pass; ++row) {
            pass.live[row] = row < pass.rows && class_id(ids, j + row) != ids.empty_id;
            if (pass.live[row] && first_live == rows_per_pass)
                first_live = row;
        }
        if (first_live == rows_per_pass)
            continue;
        for (unsigned row = 0; row < rows_per_pass; ++row) {
            const std::size_t source = pass.live[row] ? j + row : j + first_live;
            pass.high[row] = ids.high[source];
            pass.low[row] = ids.low[source];
        }
        pass.one_high = std::all_of(pass.high, pass.high + rows_per_pass,
                                    [&pass](std::uint16_t high) { return high == pass.high[0]; });
        scan_pass(ids, pass, record_count, scan);
    }
    return true;
}

// The search over the class ids, when their memory and the passes' can be
// had: the build's peak, and then the ids beside the passes.
bool search_with_class_ids(icon_record* const* icon_table, std::size_t record_count, pair_scan scan,
                           std::size_t memory_allowed)
{
    const std::size_t held = class_ids_bytes(record_count);
    if (held > memory_allowed || pass_memory(record_count) > memory_allowed - held)
        return false;
    class_id_array ids;
    if (!build_class_ids(icon_table, static_cast<std::uint32_t>(record_count), memory_allowed, ids))
        return false;
    return class_search(icon_table, record_count, ids, scan, memory_allowed - held);
}

} // namespace

void take_hits(row_pass& pass, unsigned row, std::size_t k, std::uint32_t hits)
{
    if (row > 0) {
        // Room for a block of every k was reserved: this cannot throw.
        pass.later[row].push_back({static_cast<std::uint32_t>(k), hits});
        return;
    }
    print_hits(pass, pass.first_row, k, hits);
}

pair_scan find_matches_with(icon_record* const* icon_table, std::size_t record_count,
                            pair_scan scan, std::size_t memory_allowed)
{
    // The class ids free all they took before the table loop runs.
    if (record_count >= 2 && scan != pair_scan::table_loop &&
        (record_count >= no_record ||
         !search_with_class_ids(icon_table, record_count, scan, memory_allowed)))
        scan = pair_scan::table_loop;
    if (record_count >= 2 && scan == pair_scan::table_loop)
        table_loop(icon_table, record_count);
    flush_output();
    return scan;
}

void find_matches(icon_record* const* icon_table, std::size_t record_count)
{
    find_matches_with(icon_table, record_count, best_available_scan());
}
