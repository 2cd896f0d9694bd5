#include "dir_listing.h"
#include "dir_search.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Every name the system can return fits the search's buffer; none is ever
// left out for its length.
static_assert(sizeof dirent::d_name <= sizeof FILEFINDBUF::achName);

bool is_regular_file(int dir_fd, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_REG;
    // Some file systems leave the type out of the entry; ask, without
    // following a symbolic link.
    struct stat st;
    return fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Closes the directory however the listing ends, a thrown bad_alloc included.
struct dir_closer {
    DIR* dir;
    ~dir_closer()
    {
        closedir(dir);
    }
};

} // namespace

const bool leading_dot_hides = true;

const unsigned long listing_no_memory = ENOMEM;

bool list_normal_files(const name_pattern& pattern, name_list* list, unsigned long* error)
{
    DIR* dir = opendir(".");
    if (dir == nullptr) {
        *error = static_cast<unsigned long>(errno);
        return false;
    }
    const dir_closer closer{dir};
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            *error = static_cast<unsigned long>(errno);
            return errno == 0;
        }
        const std::size_t length = std::strlen(entry->d_name);
        if (name_matches(pattern, entry->d_name, length) && is_regular_file(dirfd(dir), entry)) {
            list->starts.push_back(list->names.size());
            list->names.insert(list->names.end(), entry->d_name, entry->d_name + length + 1);
        }
    }
}

void describe_listing_error(unsigned long error, char* out, std::size_t size)
{
    std::snprintf(out, size, "%s", std::strerror(static_cast<int>(error)));
}
