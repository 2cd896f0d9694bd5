#include "progress.h"

#include <cerrno>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

bool error_is_terminal()
{
    return isatty(STDERR_FILENO) != 0;
}

std::size_t error_terminal_columns()
{
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::uint64_t monotonic_milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void write_progress(const char* text, std::size_t size)
{
    // A line that cannot be shown is no loss: it only told how far the run is.
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}
