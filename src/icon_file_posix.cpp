#include "icon_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

icon_file open_icon_file(const char* name)
{
    // O_NOCTTY: a terminal swapped in for the name must not become ours.
    const int descriptor = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        // O_NOFOLLOW refuses a symbolic link with ELOOP.
        return {no_icon_file, -1, error == EMFILE || error == ENFILE, error == ELOOP,
                static_cast<unsigned long>(error)};
    }
    struct stat st;
    if (fstat(descriptor, &st) != 0)
        return {descriptor, -1, false, false, static_cast<unsigned long>(errno)};
    if (!S_ISREG(st.st_mode)) {
        close(descriptor);
        return {no_icon_file, -1, false, true};
    }
    return {descriptor, st.st_size};
}

bool read_icon_bytes(icon_file_handle handle, unsigned char* buffer, std::size_t size,
                     std::size_t* got, unsigned long* error)
{
    for (;;) {
        const ssize_t result = read(static_cast<int>(handle), buffer, size);
        if (result >= 0) {
            *got = static_cast<std::size_t>(result);
            return true;
        }
        if (errno != EINTR) {
            *error = static_cast<unsigned long>(errno);
            return false;
        }
    }
}

void close_icon_file(icon_file_handle handle)
{
    close(static_cast<int>(handle));
}

bool icon_file_cached(icon_file_handle handle)
{
#ifdef RWF_NOWAIT
    // One byte at offset 0, which leaves the file's position alone. EAGAIN:
    // the read would wait. EOPNOTSUPP: the file system cannot tell (FUSE, and
    // network file systems), which is most often a share: read ahead there.
    unsigned char byte;
    iovec one{&byte, 1};
    return preadv2(static_cast<int>(handle), &one, 1, 0, RWF_NOWAIT) >= 0 ||
           (errno != EAGAIN && errno != EOPNOTSUPP);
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

void describe_icon_file_error(unsigned long error, char* out, std::size_t size)
{
    std::snprintf(out, size, "%s", std::strerror(static_cast<int>(error)));
}
