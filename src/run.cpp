#include "dir_search.h"
#include "icomatch.h"
#include "icon_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char icon_pattern[] = "*.ICO";

// Room for many match lines per write when the output is a file or a pipe.
char output_buffer[std::size_t{64} << 10];

} // namespace

int close_output(int status)
{
    const bool lost = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || lost) {
        std::fputs("Cannot write output\n", stderr);
        if (status == 0)
            return 95;
    }
    return status;
}

void exit_icomatch(int status)
{
    std::exit(close_output(status));
}

// The directory is listed twice: once to count, so that the table is
// allocated once at its exact size, and once to load.
int run_icomatch()
{
    HDIR search_handle = HDIR_CREATE;
    unsigned search_count = 1;
    FILEFINDBUF find_buffer;
    std::size_t icon_count = 0;
    std::size_t loaded_count = 0;

    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    // Shown at once, so that a user at a terminal sees the run has begun.
    std::fputs("Loading", stdout);
    std::fflush(stdout);
    if (DosFindFirst(icon_pattern, &search_handle, 0, &find_buffer, sizeof find_buffer,
                     &search_count, 0) != FIND_OK) {
        std::fputs("\nNo .ICO files found\n", stdout);
        return 96;
    }
    do
        ++icon_count;
    while (DosFindNext(search_handle, &find_buffer, sizeof find_buffer, &search_count) == FIND_OK);
    std::printf(" %zu icons; please wait...\n", icon_count);

    if (icon_count > SIZE_MAX / sizeof(icon_record*))
        exit_no_space();
    auto** icon_table =
        static_cast<icon_record**>(allocate_icon_memory(icon_count * sizeof(icon_record*)));
    if (icon_table == nullptr)
        exit_no_space();

    // The directory may have changed since it was counted: never store more
    // records than the table holds, and compare only those loaded.
    search_count = 1;
    const unsigned result = DosFindFirst(icon_pattern, &search_handle, 0, &find_buffer,
                                         sizeof find_buffer, &search_count, 0);
    if (result == FIND_OK) {
        do
            load_icon(icon_table, find_buffer.achName, &loaded_count);
        while (loaded_count < icon_count &&
               DosFindNext(search_handle, &find_buffer, sizeof find_buffer, &search_count) ==
                   FIND_OK);
    } else if (result != FIND_NO_MORE_FILES) {
        std::fputs("Cannot list directory\n", stdout);
        return 96;
    }

    std::fputs("Comparing icons...\n", stdout);
    find_matches(icon_table, loaded_count);
    return 0;
}
