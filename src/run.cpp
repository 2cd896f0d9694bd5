#include "dir_search.h"
#include "exit_status.h"
#include "failure.h"
#include "icomatch.h"
#include "icon_memory.h"
#include "load_pass.h"
#include "output.h"
#include "progress.h"

#include <cstdint>
#include <cstdio>

namespace {

const char icon_pattern[] = "*.ICO";

// Says on standard error why the directory could not be listed, in the
// system's words; standard output keeps its fixed message.
void report_listing_failure()
{
    // Standard output's message first, so that on a terminal the reason
    // follows the message it explains.
    flush_output();
    char line[400];
    std::snprintf(line, sizeof line, "icomatch: cannot list the current directory: %s\n",
                  find_failure_reason());
    write_error(line);
}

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

    open_output();
    // Shown at once, so that a user at a terminal sees the run has begun.
    output_text("Loading");
    flush_output();
    const unsigned first = DosFindFirst(icon_pattern, &search_handle, 0, &find_buffer,
                                        sizeof find_buffer, &search_count, 0);
    if (first != FIND_OK) {
        output_text("\nNo .ICO files found\n");
        // Standard output says what it says for an empty directory; a user
        // must still learn that the directory could not be listed, and why.
        if (first != FIND_NO_MORE_FILES)
            report_listing_failure();
        return status_no_listing;
    }
    do
        ++icon_count;
    while (DosFindNext(search_handle, &find_buffer, sizeof find_buffer, &search_count) == FIND_OK);
    output_text(" ");
    output_count(icon_count);
    output_text(" icons; please wait...\n");

    auto** icon_table =
        icon_count > SIZE_MAX / sizeof(icon_record*)
            ? nullptr
            : static_cast<icon_record**>(allocate_icon_memory(icon_count * sizeof(icon_record*)));
    if (icon_table == nullptr)
        exit_no_table(icon_count, sizeof(icon_record*));

    // The directory may have changed since it was counted: never store more
    // records than the table holds, and compare only those loaded.
    search_count = 1;
    const unsigned result = DosFindFirst(icon_pattern, &search_handle, 0, &find_buffer,
                                         sizeof find_buffer, &search_count, 0);
    if (result == FIND_OK) {
        // A person at a terminal sees the count go up when loading is slow
        // (a share, a cold disk); it is gone before the next line.
        start_progress(progress_kind::loading, icon_count);
        loaded_count = load_listed_icons(icon_table, icon_count, search_handle, find_buffer);
        finish_progress();
    } else if (result != FIND_NO_MORE_FILES) {
        output_text("Cannot list directory\n");
        report_listing_failure();
        return status_no_listing;
    }

    output_text("Comparing icons...\n");
    find_matches(icon_table, loaded_count);
    return status_completed;
}
