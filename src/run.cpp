#include "dir_search.h"
#include "icomatch.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char icon_pattern[] = "*.ICO";

// The table and every record live until the process ends; held here so that
// they stay reachable after the run returns its status.
icon_record** icon_table;

} // namespace

// The directory is listed twice: once to count, so that the table is
// allocated once at its exact size, and once to load.
int run_icomatch()
{
    HDIR search_handle = HDIR_CREATE;
    unsigned search_count = 1;
    FILEFINDBUF find_buffer;
    std::size_t icon_count = 0;
    std::size_t loaded_count = 0;

    std::fputs("Loading", stdout);
    if (DosFindFirst(icon_pattern, &search_handle, 0, &find_buffer, sizeof find_buffer,
                     &search_count, 0) != FIND_OK) {
        std::fputs("\nNo .ICO files found\n", stdout);
        return 96;
    }
    do
        ++icon_count;
    while (DosFindNext(search_handle, &find_buffer, sizeof find_buffer, &search_count) == FIND_OK);
    std::printf(" %zu icons; please wait...\n", icon_count);

    icon_table = static_cast<icon_record**>(std::malloc(icon_count * sizeof(icon_record*)));
    if (icon_table == nullptr)
        exit_no_space();

    // The directory may have changed since it was counted: never store more
    // records than the table holds, and compare only those loaded.
    search_count = 1;
    if (DosFindFirst(icon_pattern, &search_handle, 0, &find_buffer, sizeof find_buffer,
                     &search_count, 0) == FIND_OK) {
        do
            load_icon(icon_table, find_buffer.achName, &loaded_count);
        while (loaded_count < icon_count &&
               DosFindNext(search_handle, &find_buffer, sizeof find_buffer, &search_count) ==
                   FIND_OK);
    }

    std::fputs("Comparing icons...\n", stdout);
    find_matches(icon_table, loaded_count);
    return 0;
}
