#include "dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

struct find_state {
    std::vector<char> names;         // the listed names, each NUL-terminated
    std::vector<std::size_t> starts; // where each name begins in names, in listing order
    std::size_t next;                // index of the entry the next call returns
};

// Index handle - 1; states are never removed, so handles stay valid.
std::vector<find_state> searches;

bool is_regular_file(int dir_fd, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_REG;
    // Some file systems leave the type out of the entry; ask, without
    // following a symbolic link.
    struct stat st;
    return fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A pattern of "*" and a plain tail, such as "*.ICO", is matched by comparing
// the tail, which costs far less than fnmatch on every name of a large
// directory; any other pattern goes to fnmatch. Both ignore ASCII case and
// keep hidden names out of "*" (a leading "." must be matched literally).
struct name_pattern {
    const char* pattern;
    bool plain_tail;
    const char* tail;
    std::size_t tail_length;
};

name_pattern read_pattern(const char* pattern)
{
    const bool plain_tail = pattern[0] == '*' && std::strpbrk(pattern + 1, "*?[\\") == nullptr;
    return {pattern, plain_tail, pattern + 1, plain_tail ? std::strlen(pattern + 1) : 0};
}

bool name_matches(const name_pattern& pattern, const char* name, std::size_t name_length)
{
    if (!pattern.plain_tail)
        return fnmatch(pattern.pattern, name, FNM_CASEFOLD | FNM_PERIOD) == 0;
    if (name[0] == '.' || name_length < pattern.tail_length)
        return false;
    const char* name_tail = name + name_length - pattern.tail_length;
    for (std::size_t i = 0; i < pattern.tail_length; ++i)
        if (ascii_lower(name_tail[i]) != ascii_lower(pattern.tail[i]))
            return false;
    return true;
}

// Byte order, as LC_ALL=C sorts: names are compared as unsigned bytes. Each
// name is sorted first by its first sixteen bytes, read as two big-endian
// numbers, which settles almost every comparison of a large listing without
// a string comparison.
void sort_listing(find_state& state)
{
    struct sort_entry {
        std::uint64_t head[2];
        std::size_t start;
    };
    const char* names = state.names.data();
    std::vector<sort_entry> entries;
    entries.reserve(state.starts.size());
    for (const std::size_t start : state.starts) {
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
        state.starts[i] = entries[i].start;
}

// earlier: the listing this search made last time, or nullptr. A directory
// that has not changed lists the same names in the same order again, and then
// its sorted order is taken over instead of sorted anew.
unsigned list_directory(const char* file_pattern, find_state& state, find_state* earlier)
{
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return FIND_CANNOT_LIST;
    const name_pattern pattern = read_pattern(file_pattern);
    unsigned result = FIND_OK;
    try {
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                if (errno != 0)
                    result = FIND_CANNOT_LIST;
                break;
            }
            // No name on Linux outgrows achName; the length check guards the
            // copy all the same.
            const std::size_t length = std::strlen(entry->d_name);
            if (length < sizeof FILEFINDBUF::achName &&
                name_matches(pattern, entry->d_name, length) &&
                is_regular_file(dirfd(dir), entry)) {
                state.starts.push_back(state.names.size());
                state.names.insert(state.names.end(), entry->d_name, entry->d_name + length + 1);
            }
        }
        if (result == FIND_OK) {
            if (earlier != nullptr && earlier->names == state.names)
                state.starts = std::move(earlier->starts);
            else
                sort_listing(state);
        }
    } catch (const std::bad_alloc&) {
        result = FIND_NO_MEMORY;
    }
    closedir(dir);
    return result;
}

// Expects *search_count already 0, as check_request leaves it.
unsigned return_next(find_state& state, FILEFINDBUF* buffer, unsigned* search_count)
{
    if (state.next == state.starts.size())
        return FIND_NO_MORE_FILES;
    const char* name = state.names.data() + state.starts[state.next++];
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

unsigned DosFindFirst(const char* file_pattern, HDIR* handle, unsigned attribute,
                      FILEFINDBUF* buffer, unsigned buffer_size, unsigned* search_count,
                      std::uint32_t /*reserved*/)
{
    unsigned result = check_request(buffer, buffer_size, search_count);
    if (result != FIND_OK)
        return result;
    if (file_pattern == nullptr || handle == nullptr || attribute != 0)
        return FIND_INVALID_PARAMETER;
    if (*handle != HDIR_CREATE && !known_handle(*handle))
        return FIND_INVALID_HANDLE;

    if (*handle != HDIR_CREATE) {
        find_state& state = searches[*handle - 1];
        find_state earlier = std::move(state);
        state = find_state{};
        result = list_directory(file_pattern, state, &earlier);
        if (result != FIND_OK) {
            state = find_state{}; // nothing half listed is ever returned
            return result;
        }
        return return_next(state, buffer, search_count);
    }
    if (searches.size() + 1 >= HDIR_CREATE)
        return FIND_NO_MORE_HANDLES;
    find_state state{};
    result = list_directory(file_pattern, state, nullptr);
    if (result != FIND_OK)
        return result;
    try {
        searches.push_back(std::move(state));
    } catch (const std::bad_alloc&) {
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
