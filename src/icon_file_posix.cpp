#include "icon_file.h"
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

call_trouble trouble_of(int error)
{
    if (error == EINTR)
        return call_trouble::interrupted;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return call_trouble::would_wait;
    return call_trouble::other;
}

// Makes call (a system call's wrapper: negative with errno set when it
// fails) until it succeeds or the error policy gives up, and returns its
// last result, errno as that call left it.
template <typename Call> auto with_policy(Call call, bool may_wait) -> decltype(call())
{
    for (call_tries tries;;) {
        const auto result = call();
        if (result >= 0)
            return result;
        const int error = errno;
        switch (after_failed_call(trouble_of(error), &tries, may_wait, monotonic_milliseconds())) {
        case call_verdict::again:
            break;
        case call_verdict::again_after_pause:
            pause_before_trying_again();
            break;
        case call_verdict::give_up:
            errno = error;
            return result;
        }
    }
}

} // namespace

icon_file_handle open_icon_file(const char* name, icon_file_outcome* outcome)
{
    // O_NOCTTY: a terminal swapped in for the name must not become ours.
    // O_NONBLOCK: a FIFO or device swapped in must not keep the open waiting;
    // an open of a file under a lease then fails with EAGAIN at once, having
    // asked the holder to let go.
    const int descriptor = with_policy(
        [name] { return open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); },
        false);
    if (descriptor >= 0) {
        *outcome = {};
        return descriptor;
    }
    const int error = errno;
    // O_NOFOLLOW refuses a symbolic link with ELOOP.
    *outcome = {true, static_cast<unsigned long>(error), error == EMFILE || error == ENFILE,
                error == ELOOP, trouble_of(error) == call_trouble::would_wait};
    return no_icon_file;
}

void pause_before_trying_again()
{
    const timespec pause{0, static_cast<long>(wait_pause_ms) * 1000000};
    nanosleep(&pause, nullptr);
}

long long check_icon_file(icon_file_handle handle, icon_file_outcome* outcome)
{
    struct stat st;
    if (with_policy([handle, &st] { return fstat(static_cast<int>(handle), &st); }, true) != 0) {
        *outcome = {true, static_cast<unsigned long>(errno)};
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *outcome = {true, 0, false, true};
        return -1;
    }
    *outcome = {};
    return st.st_size;
}

bool read_icon_bytes(icon_file_handle handle, unsigned char* buffer, std::size_t size,
                     std::size_t* got, unsigned long* error)
{
    const ssize_t result = with_policy(
        [handle, buffer, size] { return read(static_cast<int>(handle), buffer, size); }, true);
    if (result < 0) {
        *error = static_cast<unsigned long>(errno);
        return false;
    }
    *got = static_cast<std::size_t>(result);
    return true;
}

void close_icon_file(icon_file_handle handle)
{
    // Linux frees the descriptor whatever close says, EINTR included: it is
    // never closed twice.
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
