// The pair search's driver. Every pair (j, k) is visited in order with one
// comparison of two small integers; what makes that enough is done once,
// before the pairs.
//
// 1. Classes (icon_classes.cpp). The records are grouped by length (only
//    lengths are hashed), and each length's records split into their exact
//    classes of equal contents by comparison with a reference: a class's
//    members agree on their bytes [0, s), its middle member is the
//    reference, and every other member is compared with it from s to their
//    first difference. Those equal to it join its class; the rest split by
//    (offset, byte there), each subclass refined again from that offset + 1.
//    Each comparison of two bytes reads a byte of a member (not the
//    reference) that no comparison read before: its next comparisons start
//    past the offset where this one stopped. So the byte comparisons number
//    at most the bytes of all records, though a reference's bytes are read
//    once for each member compared with it; no contents are hashed or
//    ordered.
// 2. Lanes (search_arrays.cpp). Each record gets a length code and a class
//    number, 16 bits each while the codes fit, 32 past that; (code, class)
//    are equal exactly when the contents are, so a hit is a match.
// 3. Passes of rows (here). Eight rows j share each pass over the lanes; a
//    scan (scan_*.cpp, chosen from the table in scan_table.cpp) tests a
//    block of 32 records k against all eight at once and hands each row its
//    hits. The first row's matches are printed as found, the others' kept
//    until the rows before them are done, so that lines come in the table
//    loop's order.
// 4. Fallbacks. Without the memory for the lanes and their passes, the class
//    ids: one 32-bit lane per record, read as both code and class, whose
//    classes are found in place in about eight bytes a record. Without that,
//    the table loop: every pair through the table, lengths first, then the
//    words at each record's ends, then memcmp. Every way prints the same
//    lines.
#include "icomatch.h"
#include "output.h"
#include "pair_scans.h"
#include "pair_search.h"
#include "progress.h"
#include "search_arrays.h"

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
template <typename Lane>
void scan_blocks_using(pair_scan scan, const Lane* codes, const Lane* classes, row_pass& pass,
                       std::size_t k, std::size_t end)
{
    switch (scan) {
    case pair_scan::avx2:
#if defined(ICOMATCH_SCAN_AVX2)
        scan_avx2(codes, classes, pass, k, end);
        return;
#else
        break;
#endif
    case pair_scan::sse2:
#if defined(ICOMATCH_SCAN_SSE2)
        scan_sse2(codes, classes, pass, k, end);
        return;
#else
        break;
#endif
    case pair_scan::neon:
#if defined(ICOMATCH_SCAN_NEON)
        scan_neon(codes, classes, pass, k, end);
        return;
#else
        break;
#endif
    case pair_scan::portable:
    case pair_scan::table_loop: // resolved before any pass
    case pair_scan::best:       // resolved before any pass
        break;
    }
    scan_portable(codes, classes, pass, k, end);
}

// Pairs (j, k) for the rows of one pass, in the order they are printed: a
// row's pairs with the pass's own later rows, then its pairs beyond the pass.
template <typename Lane>
void scan_pass(const Lane* codes, const Lane* classes, row_pass& pass, std::size_t record_count,
               pair_scan scan)
{
    auto scan_inside = [&](unsigned row) {
        const std::size_t j = pass.first_row + row;
        if (pass.live[row])
            for (std::size_t k = j + 1; k < pass.beyond; ++k)
                if (codes[k] == codes[j] && classes[k] == classes[j])
                    print_match(pass, j, k);
    };
    scan_inside(0);
    const std::size_t blocks_end =
        pass.beyond + (record_count - pass.beyond + block_size - 1) / block_size * block_size;
    scan_blocks_using(scan, codes, classes, pass, pass.beyond, blocks_end);

    for (unsigned row = 1; row < pass.rows; ++row) {
        scan_inside(row);
        report_later(pass, row);
    }
}

// Every pair through the passes, over codes and classes (the search
// arrays' lanes, or the class ids as both), with empty_code the code of the
// empty records. Returns false, having printed nothing, without the memory
// for the pass's reserve.
template <typename Lane>
bool class_search(icon_record* const* icon_table, std::size_t record_count, const Lane* codes,
                  const Lane* classes, std::uint32_t empty_code, pair_scan scan,
                  std::size_t memory_left)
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
            pass.live[row] = row < pass.rows && std::uint32_t{codes[j + row]} != empty_code;
            if (pass.live[row] && first_live == rows_per_pass)
                first_live = row;
        }
        if (first_live == rows_per_pass)
            continue;
        for (unsigned row = 0; row < rows_per_pass; ++row) {
            const std::size_t source = pass.live[row] ? j + row : j + first_live;
            pass.codes[row] = codes[source];
            pass.classes[row] = classes[source];
        }
        pass.one_code = std::all_of(pass.codes, pass.codes + rows_per_pass,
                                    [&pass](std::uint32_t code) { return code == pass.codes[0]; });
        scan_pass(codes, classes, pass, record_count, scan);
    }
    return true;
}

// The search over the search arrays, when their memory and the passes' can
// be had.
bool search_with_arrays(icon_record* const* icon_table, std::size_t record_count, pair_scan scan,
                        search_options options)
{
    search_arrays arrays;
    class_cost cost{};
    if (!build_search_arrays(icon_table, static_cast<std::uint32_t>(record_count), options.width,
                             options.memory_allowed, arrays, cost))
        return false;
    const std::size_t left = options.memory_allowed - arrays.bytes;
    return arrays.wide ? class_search(icon_table, record_count, arrays.lanes32.codes.data(),
                                      arrays.lanes32.classes.data(), arrays.empty_code, scan, left)
                       : class_search(icon_table, record_count, arrays.lanes16.codes.data(),
                                      arrays.lanes16.classes.data(), arrays.empty_code, scan, left);
}

// The search over the class ids, when their memory and the passes' can be
// had: the build's peak, and then the ids beside the passes.
bool search_with_class_ids(icon_record* const* icon_table, std::size_t record_count, pair_scan scan,
                           search_options options)
{
    const std::size_t held = class_ids_bytes(record_count);
    if (held > options.memory_allowed || pass_memory(record_count) > options.memory_allowed - held)
        return false;
    class_id_array ids;
    class_cost cost{};
    if (!build_class_ids(icon_table, static_cast<std::uint32_t>(record_count),
                         options.memory_allowed, ids, cost))
        return false;
    const std::uint32_t* lanes = ids.ids.data();
    return class_search(icon_table, record_count, lanes, lanes, ids.empty_id, scan,
                        options.memory_allowed - held);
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

search_result find_matches_traced(icon_record* const* icon_table, std::size_t record_count,
                                  pair_scan scan, search_options options)
{
    if (scan == pair_scan::best)
        scan = best_available_scan();
    else if (!pair_scan_available(scan))
        scan = pair_scan::portable;
    search_path path = scan == pair_scan::table_loop ? search_path::table_loop : search_path::lanes;
    if (record_count >= 2 && path == search_path::lanes) {
        // Each way frees all it took before the next is tried.
        if (record_count >= no_record)
            path = search_path::table_loop;
        else if (!options.search_arrays_allowed ||
                 !search_with_arrays(icon_table, record_count, scan, options))
            path = search_with_class_ids(icon_table, record_count, scan, options)
                       ? search_path::class_ids
                       : search_path::table_loop;
    }
    if (record_count >= 2 && path == search_path::table_loop) {
        scan = pair_scan::table_loop;
        table_loop(icon_table, record_count);
    }
    flush_output();
    return {scan, path};
}

pair_scan find_matches_with(icon_record* const* icon_table, std::size_t record_count,
                            pair_scan scan, search_options options)
{
    return find_matches_traced(icon_table, record_count, scan, options).scan;
}

void find_matches(icon_record* const* icon_table, std::size_t record_count)
{
    find_matches_with(icon_table, record_count, pair_scan::best);
}
