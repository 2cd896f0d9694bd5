#include "icon_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

icon_file open_icon_file(const char* name)
{
    // O_NOCTTY: a terminal swapped in for the name must not become ours.
    const int descriptor = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return {no_icon_file, -1, errno == EMFILE || errno == ENFILE};
    struct stat st;
    if (fstat(descriptor, &st) != 0)
        return {descriptor, -1};
    if (!S_ISREG(st.st_mode)) {
        close(descriptor);
        return {no_icon_file, -1};
    }
    return {descriptor, st.st_size};
}

bool read_icon_file(icon_file_handle handle, unsigned char* buffer, std::size_t length)
{
    const int descriptor = static_cast<int>(handle);
    // Linux moves at most about 2 GiB per read; asking for less keeps "fewer
    // bytes than asked" meaning "the end of the file".
    constexpr std::size_t largest_read = std::size_t{1} << 30;
    const std::size_t wanted = length + 1;
    std::size_t got = 0;
    for (;;) {
        const std::size_t asked = std::min(wanted - got, largest_read);
        const ssize_t result = read(descriptor, buffer + got, asked);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<std::size_t>(result);
        // A regular file's read returns fewer bytes than asked only at its end.
        if (static_cast<std::size_t>(result) < asked || got == wanted)
            break;
    }
    return got == length;
}

void close_icon_file(icon_file_handle handle)
{
    close(static_cast<int>(handle));
}

bool icon_file_cached(icon_file_handle handle)
{
#ifdef RWF_NOWAIT
    // One byte at offset 0, which leaves the file's position alone. A file
    // system that cannot serve RWF_NOWAIT says EOPNOTSUPP: taken as cached,
    // so that the loader reads such files as it always has.
    unsigned char byte;
    iovec one{&byte, 1};
    return preadv2(static_cast<int>(handle), &one, 1, 0, RWF_NOWAIT) >= 0 || errno != EAGAIN;
#else
    static_cast<void>(handle);
    return true;
#endif
}

void hint_icon_file(icon_file_handle handle)
{
    // Length 0: to the end of the file. Linux starts at most its read-ahead
    // window's worth of reads and returns without waiting for them.
    posix_fadvise(static_cast<int>(handle), 0, 0, POSIX_FADV_WILLNEED);
}
