#include "dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct find_state {
    std::vector<std::string> names; // sorted listing
    std::size_t next;               // index of the entry the next call returns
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

unsigned list_directory(const char* file_spec, std::vector<std::string>& names)
{
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return FIND_CANNOT_LIST;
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
            // FNM_PERIOD keeps hidden names out of "*": a leading "." must be
            // matched literally. No name on Linux outgrows achName; the length
            // check guards the copy all the same.
            if (fnmatch(file_spec, entry->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0 &&
                std::strlen(entry->d_name) < sizeof FILEFINDBUF::achName &&
                is_regular_file(dirfd(dir), entry))
                names.emplace_back(entry->d_name);
        }
        std::sort(names.begin(), names.end());
    } catch (const std::bad_alloc&) {
        result = FIND_NO_MEMORY;
    }
    closedir(dir);
    return result;
}

// Expects *search_count already 0, as check_request leaves it.
unsigned return_next(find_state& state, FILEFINDBUF* buffer, unsigned* search_count)
{
    if (state.next == state.names.size())
        return FIND_NO_MORE_FILES;
    const std::string& name = state.names[state.next++];
    std::memcpy(buffer->achName, name.c_str(), name.size() + 1);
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

unsigned DosFindFirst(const char* file_spec, HDIR* handle, unsigned attribute, FILEFINDBUF* buffer,
                      unsigned buffer_size, unsigned* search_count, std::uint32_t /*reserved*/)
{
    unsigned result = check_request(buffer, buffer_size, search_count);
    if (result != FIND_OK)
        return result;
    if (file_spec == nullptr || handle == nullptr || attribute != 0)
        return FIND_INVALID_PARAMETER;
    if (*handle != HDIR_CREATE && !known_handle(*handle))
        return FIND_INVALID_HANDLE;

    std::vector<std::string> names;
    result = list_directory(file_spec, names);
    if (result != FIND_OK)
        return result;

    if (*handle == HDIR_CREATE) {
        if (searches.size() + 1 >= HDIR_CREATE)
            return FIND_NO_MORE_HANDLES;
        try {
            searches.push_back(find_state{});
        } catch (const std::bad_alloc&) {
            return FIND_NO_MEMORY;
        }
        *handle = static_cast<HDIR>(searches.size());
    }
    find_state& state = searches[*handle - 1];
    state.names = std::move(names);
    state.next = 0;
    return return_next(state, buffer, search_count);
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
