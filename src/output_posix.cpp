#include "output.h"
#include "progress.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

const char output_line_end[] = "\n";

bool output_is_terminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

bool write_output(const char* bytes, std::size_t size, bool /*terminal*/)
{
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool close_standard_output()
{
    // Linux frees the descriptor even when close is interrupted: EINTR
    // loses nothing.
    return close(STDOUT_FILENO) == 0 || errno == EINTR;
}

void write_error(const char* text)
{
    clear_progress();
    // Nothing is left to tell if standard error cannot be written either.
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0)
        return;
}
