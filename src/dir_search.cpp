#include "dir_search.h"
#include "dir_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

struct find_state {
    name_list listing; // in the order DosFindNext returns the names
    std::size_t next;  // index of the entry the next call returns
};

// Index handle - 1; states are never removed, so handles stay valid.
std::vector<find_state> searches;

// Described when the listing fails, while the system's number is at hand;
// fixed in size, since the failure may be that memory ran out.
char failure_reason[256];

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte order, as LC_ALL=C sorts: names are compared as unsigned bytes. Each
// name is sorted first by its first sixteen bytes, read as two big-endian
// numbers, which settles almost every comparison of a large listing without
// a string comparison.
void sort_listing(name_list& listing)
{
    struct sort_entry {
        std::uint64_t head[2];
        std::size_t start;
    };
    const char* names = listing.names.data();
    std::vector<sort_entry> entries;
    entries.reserve(listing.starts.size());
    for (const std::size_t start : listing.starts) {
        sort_entry entry{{0, 0}, start};
        const char* name = names + start;
        for (std::uint64_t& word : entry.head)
            for (unsigned i = 0; i < 8; ++i) {
                word = word << 8 | static_cast<unsigned char>(*name);
                if (*name != '\0')
                    ++name;
            }
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [names](const sort_entry& a, const sort_entry& b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        return std::strcmp(names + a.start, names + b.start) < 0;
    });
    for (std::size_t i = 0; i < entries.size(); ++i)
        listing.starts[i] = entries[i].start;
}

// earlier: the listing this search made last time, or nullptr. A directory
// that has not changed lists the same names in the same order again, and then
// its sorted order is taken over instead of sorted anew.
unsigned list_directory(const name_pattern& pattern, find_state& state, find_state* earlier)
{
    unsigned long error = 0;
    try {
        if (!list_normal_files(pattern, &state.listing, &error)) {
            describe_listing_error(error, failure_reason, sizeof failure_reason);
            return FIND_CANNOT_LIST;
        }
        if (earlier != nullptr && earlier->listing.names == state.listing.names)
            state.listing.starts = std::move(earlier->listing.starts);
        else
            sort_listing(state.listing);
    } catch (const std::bad_alloc&) {
        describe_listing_error(listing_no_memory, failure_reason, sizeof failure_reason);
        return FIND_NO_MEMORY;
    }
    return FIND_OK;
}

// Expects *search_count already 0, as check_request leaves it.
unsigned return_next(find_state& state, FILEFINDBUF* buffer, unsigned* search_count)
{
    if (state.next == state.listing.starts.size())
        return FIND_NO_MORE_FILES;
    const char* name = state.listing.names.data() + state.listing.starts[state.next++];
    std::memcpy(buffer->achName, name, std::strlen(name) + 1);
    *search_count = 1;
    return FIND_OK;
}

// Checks what both calls take alike, and sets *search_count to 0 so that
// every call that returns no entry says so.
unsigned check_request(const FILEFINDBUF* buffer, unsigned buffer_size, unsigned* search_count)
{
    if (search_count == nullptr)
        return FIND_INVALID_PARAMETER;
    const bool valid =
        buffer != nullptr && buffer_size >= sizeof(FILEFINDBUF) && *search_count >= 1;
    *search_count = 0;
    return valid ? FIND_OK : FIND_INVALID_PARAMETER;
}

bool known_handle(HDIR handle)
{
    return handle != 0 && handle <= searches.size();
}

} // namespace

bool read_pattern(const char* pattern, bool leading_dot_hides, name_pattern* read)
{
    if (pattern[0] != '*' || std::strpbrk(pattern + 1, "*?[\\") != nullptr)
        return false;
    *read = {pattern + 1, std::strlen(pattern + 1), leading_dot_hides};
    return true;
}

bool name_matches(const name_pattern& pattern, const char* name, std::size_t name_length)
{
    if ((pattern.leading_dot_hides && name[0] == '.') || name_length < pattern.tail_length)
        return false;
    const char* name_tail = name + name_length - pattern.tail_length;
    for (std::size_t i = 0; i < pattern.tail_length; ++i)
        if (ascii_lower(name_tail[i]) != ascii_lower(pattern.tail[i]))
            return false;
    return true;
}

unsigned DosFindFirst(const char* file_pattern, HDIR* handle, unsigned attribute,
                      FILEFINDBUF* buffer, unsigned buffer_size, unsigned* search_count,
                      std::uint32_t /*reserved*/)
{
    failure_reason[0] = '\0';
    unsigned result = check_request(buffer, buffer_size, search_count);
    if (result != FIND_OK)
        return result;
    name_pattern pattern{};
    if (file_pattern == nullptr || handle == nullptr || attribute != 0 ||
        !read_pattern(file_pattern, leading_dot_hides, &pattern))
        return FIND_INVALID_PARAMETER;
    if (*handle != HDIR_CREATE && !known_handle(*handle))
        return FIND_INVALID_HANDLE;

    if (*handle != HDIR_CREATE) {
        find_state& state = searches[*handle - 1];
        find_state earlier = std::move(state);
        state = find_state{};
        result = list_directory(pattern, state, &earlier);
        if (result != FIND_OK) {
            state = find_state{}; // nothing half listed is ever returned
            return result;
        }
        return return_next(state, buffer, search_count);
    }
    if (searches.size() + 1 >= HDIR_CREATE)
        return FIND_NO_MORE_HANDLES;
    find_state state{};
    result = list_directory(pattern, state, nullptr);
    if (result != FIND_OK)
        return result;
    try {
        searches.push_back(std::move(state));
    } catch (const std::bad_alloc&) {
        describe_listing_error(listing_no_memory, failure_reason, sizeof failure_reason);
        return FIND_NO_MEMORY;
    }
    *handle = static_cast<HDIR>(searches.size());
    return return_next(searches.back(), buffer, search_count);
}

unsigned DosFindNext(HDIR handle, FILEFINDBUF* buffer, unsigned buffer_size, unsigned* search_count)
{
    const unsigned result = check_request(buffer, buffer_size, search_count);
    if (result != FIND_OK)
        return result;
    if (!known_handle(handle))
        return FIND_INVALID_HANDLE;
    return return_next(searches[handle - 1], buffer, search_count);
}

const char* find_failure_reason()
{
    return failure_reason;
}
