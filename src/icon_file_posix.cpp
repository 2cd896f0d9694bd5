#include "icon_file.h"
#include "load_pass.h"
#include "progress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

// Tries of one call so far, as load_pass.h's error policy counts them.
struct call_tries {
    int interrupted = 0;
    int waits = 0;
};

// Whether the call that failed with error is made again, as load_pass.h's
// error policy says; after a pause, when it would have had to wait (showing
// the person at a terminal which file waits, when opening one).
bool ask_again(int error, call_tries* tries, bool may_wait = true, const char* opening = nullptr)
{
    if (error == EINTR)
        return ++tries->interrupted <= most_interrupted_calls;
    if ((error != EAGAIN && error != EWOULDBLOCK) || !may_wait)
        return false;
    if (++tries->waits > most_waits)
        return false;
    if (opening != nullptr)
        note_load_waiting(opening);
    const timespec pause{0, long{wait_pause_ms} * 1000000};
    nanosleep(&pause, nullptr);
    return true;
}

} // namespace

icon_file open_icon_file(const char* name, bool at_turn)
{
    // O_NOCTTY: a terminal swapped in for the name must not become ours.
    // O_NONBLOCK: a FIFO or device swapped in must not keep the open waiting;
    // an open of a file under a lease then fails with EAGAIN at once, having
    // asked the holder to let go, and is made again.
    int descriptor = -1;
    for (call_tries tries;;) {
        descriptor = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor >= 0 || !ask_again(errno, &tries, at_turn, name))
            break;
    }
    if (descriptor < 0) {
        const int error = errno;
        // O_NOFOLLOW refuses a symbolic link with ELOOP.
        return {no_icon_file, -1, error == EMFILE || error == ENFILE, error == ELOOP,
                static_cast<unsigned long>(error)};
    }
    icon_file file{descriptor, -1};
    struct stat st;
    int result = 0;
    for (call_tries tries; (result = fstat(descriptor, &st)) != 0 && ask_again(errno, &tries);) {
    }
    if (result != 0) {
        file.error = static_cast<unsigned long>(errno);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        close(descriptor);
        return {no_icon_file, -1, false, true};
    }
    file.length = st.st_size;
    return file;
}

void take_icon_file_length(icon_file* file)
{
    struct stat st;
    int result = 0;
    for (call_tries tries;
         (result = fstat(static_cast<int>(file->handle), &st)) != 0 && ask_again(errno, &tries);) {
    }
    file->length = result == 0 ? st.st_size : -1;
    file->error = result == 0 ? 0 : static_cast<unsigned long>(errno);
}

bool read_icon_bytes(icon_file_handle handle, unsigned char* buffer, std::size_t size,
                     std::size_t* got, unsigned long* error)
{
    for (call_tries tries;;) {
        const ssize_t result = read(static_cast<int>(handle), buffer, size);
        if (result >= 0) {
            *got = static_cast<std::size_t>(result);
            return true;
        }
        if (!ask_again(errno, &tries)) {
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
