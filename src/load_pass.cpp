#include "load_pass.h"
#include "icon_file.h"
#include "load_ring.h"
#include "progress.h"

#include <array>
#include <cstring>

namespace {

// One listed file, from when its name is taken from the listing until it is
// loaded. The name is a copy: the listing's buffer holds only the latest.
struct listed_file {
    char name[sizeof FILEFINDBUF::achName];
    icon_file file{no_icon_file, -1}; // opened ahead of its turn, or not
};

struct load_window {
    // slots[n % slots.size()]: the n-th listed file. One more slot than files
    // ahead: the file being loaded keeps its own.
    std::array<listed_file, most_open_ahead + 1> slots;
    std::size_t listed = 0; // names taken from the listing
    bool listing_ended = false;
    std::size_t open_ahead = 0;               // files open ahead of their turn
    std::size_t open_limit = most_open_ahead; // the most open ahead: shrinks when handles run out
    bool reading_ahead = false;
    std::size_t files_to_probe = 0; // non-empty files to load before the next probe
};

// The name as listed: a NUL-terminated string that fills its buffer rarely.
void copy_name(listed_file* slot, const FILEFINDBUF& buffer)
{
    std::memcpy(slot->name, buffer.achName, std::strlen(buffer.achName) + 1);
}

// Takes the next name from the listing into the window; false when the
// listing has ended or icon_count names were taken already.
bool take_name(load_window* window, std::size_t icon_count, HDIR search_handle)
{
    if (window->listed == icon_count || window->listing_ended)
        return false;
    FILEFINDBUF buffer;
    unsigned search_count = 1;
    if (DosFindNext(search_handle, &buffer, sizeof buffer, &search_count) != FIND_OK) {
        window->listing_ended = true;
        return false;
    }
    listed_file& slot = window->slots[window->listed % window->slots.size()];
    copy_name(&slot, buffer);
    slot.file = {no_icon_file, -1};
    ++window->listed;
    return true;
}

// Opens the n-th listed file ahead of its turn and hints it. Whatever goes
// wrong is left for its turn, where the file is opened afresh.
void open_ahead(load_window* window, std::size_t n)
{
    listed_file& slot = window->slots[n % window->slots.size()];
    const icon_file file = open_icon_file(slot.name);
    if (file.handle == no_icon_file) {
        if (file.out_of_handles)
            window->open_limit = window->open_ahead;
        return;
    }
    if (file.length < 0) {
        close_icon_file(file.handle);
        return;
    }
    hint_icon_file(file.handle);
    slot.file = file;
    ++window->open_ahead;
}

// Lists and opens files ahead of the n-th, the one about to be loaded, until
// the window holds as many as it may.
void fill_window(load_window* window, std::size_t n, std::size_t icon_count, HDIR search_handle)
{
    while (window->listed - (n + 1) < window->open_limit &&
           take_name(window, icon_count, search_handle))
        if (window->open_ahead < window->open_limit)
            open_ahead(window, window->listed - 1);
}

// The n-th listed file, open: the file opened ahead, or opened now. Handles
// held ahead are given back, farthest first, while the open fails for want
// of one: the file at its turn comes first.
icon_file open_at_turn(load_window* window, std::size_t n)
{
    listed_file& slot = window->slots[n % window->slots.size()];
    if (slot.file.handle != no_icon_file) {
        const icon_file file = slot.file;
        slot.file = {no_icon_file, -1};
        --window->open_ahead;
        return file;
    }
    for (;;) {
        const icon_file file = open_icon_file(slot.name);
        if (!file.out_of_handles || window->open_ahead == 0)
            return file;
        for (std::size_t ahead = window->listed - 1; ahead > n; --ahead) {
            listed_file& farthest = window->slots[ahead % window->slots.size()];
            if (farthest.file.handle != no_icon_file) {
                close_icon_file(farthest.file.handle);
                farthest.file = {no_icon_file, -1};
                --window->open_ahead;
                break;
            }
        }
        window->open_limit = window->open_ahead;
    }
}

// The pass through io_uring; false, with nothing loaded or listed, when
// the ring cannot be had.
bool load_in_flight(icon_record** icon_table, std::size_t icon_count, HDIR search_handle,
                    const FILEFINDBUF& first, std::size_t* loaded_count)
{
    if (!start_load_ring(most_files_in_flight))
        return false;
    // 50 KiB of names: on the stack, since the pass must not depend on the
    // C library's allocator, which the listing may have left without memory.
    ring_window window;
    ring_list_name(&window, first.achName);
    bool listing_ended = false;
    std::array<ring_request, most_files_in_flight> requests;
    std::array<ring_result, most_files_in_flight> results;
    for (;;) {
        load_failure failure;
        const char* name = nullptr;
        for (;;) {
            const ring_turn turn = ring_take_turn(&window, icon_table, &failure, &name);
            if (turn == ring_turn::failed)
                exit_load_failure(name, failure);
            if (turn == ring_turn::waiting)
                break;
            note_load_progress(window.turn);
        }
        while (!listing_ended && window.listed < icon_count &&
               window.listed - window.turn < most_files_in_flight) {
            FILEFINDBUF buffer;
            unsigned search_count = 1;
            if (DosFindNext(search_handle, &buffer, sizeof buffer, &search_count) != FIND_OK)
                listing_ended = true;
            else
                ring_list_name(&window, buffer.achName);
        }
        if (window.turn == window.listed)
            break;
        const std::size_t asked = ring_requests(&window, requests.data());
        for (std::size_t i = 0; i < asked; ++i)
            queue_ring_step(requests[i]);
        const std::size_t completed = finish_ring_steps(results.data());
        for (std::size_t i = 0; i < completed; ++i)
            ring_complete(&window, results[i]);
    }
    stop_load_ring();
    *loaded_count = window.turn;
    return true;
}

} // namespace

std::size_t load_listed_icons(icon_record** icon_table, std::size_t icon_count, HDIR search_handle,
                              const FILEFINDBUF& first)
{
    std::size_t in_flight_count = 0;
    if (load_in_flight(icon_table, icon_count, search_handle, first, &in_flight_count))
        return in_flight_count;
    load_window window;
    copy_name(&window.slots[0], first);
    window.listed = 1;
    std::size_t loaded_count = 0;
    while (loaded_count < window.listed) {
        const icon_file file = open_at_turn(&window, loaded_count);
        if (file.handle != no_icon_file && !window.reading_ahead && file.length > 0) {
            // A probe costs a system call; files of one directory are mostly
            // all in memory or all not, so a sample tells.
            if (window.files_to_probe == 0) {
                window.reading_ahead = !icon_file_cached(file.handle);
                window.files_to_probe = files_per_probe;
            }
            --window.files_to_probe;
        }
        // Filled before this file's read, so that the disk has the next
        // files to read while this one is waited for.
        if (file.handle != no_icon_file && window.reading_ahead)
            fill_window(&window, loaded_count, icon_count, search_handle);
        load_opened_icon(icon_table, window.slots[loaded_count % window.slots.size()].name, file,
                         &loaded_count);
        note_load_progress(loaded_count);
        if (loaded_count == window.listed)
            take_name(&window, icon_count, search_handle);
    }
    return loaded_count;
}
