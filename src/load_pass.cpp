#include "load_pass.h"
#include "icon_file.h"
#include "load_file.h"
#include "load_ring.h"
#include "progress.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Files the pass holds between their listing and their turn: the ring's
// window, and more than the read-ahead window needs.
constexpr std::size_t window_files = most_files_in_flight;
static_assert(window_files >= most_open_ahead + 1);

// One listed file, from when its name is taken from the listing until it is
// loaded. The name is a copy: the listing's buffer holds only the latest.
struct listed_file {
    char name[sizeof FILEFINDBUF::achName];
    icon_file ahead{no_icon_file, -1}; // opened ahead of its turn, or not
};

struct load_pass {
    // files[n % window_files]: the n-th listed file.
    std::array<listed_file, window_files> files;
    std::size_t listed = 0; // names taken from the listing
    bool listing_ended = false;

    ring_window ring;
    bool ring_running = false;
    // The steps asked for and the steps completed, between one call to the
    // ring and the next. Kept here, not in the function that calls the ring
    // once a file: ring_result's defaults would otherwise be written 64
    // times a file, a twentieth of a warm run's instructions.
    std::array<ring_request, most_files_in_flight> requests;
    std::array<ring_result, most_files_in_flight> results;

    // Reading ahead, without the ring.
    std::size_t open_ahead = 0;               // files open ahead of their turn
    std::size_t open_limit = most_open_ahead; // the most open ahead: shrinks when handles run out
    bool reading_ahead = false;
    std::size_t files_to_probe = 0; // non-empty files to load before the next probe
};

// 50 KiB of names and the ring's window: in static storage, since the pass
// must run under a small stack, and must not depend on the C library's
// allocator, which the listing may have left without memory.
load_pass pass;

// The one place the listing is read: names are taken, in order, until
// up_to files (at most icon_count) are listed or the listing ends.
void list_up_to(std::size_t up_to, std::size_t icon_count, HDIR search_handle)
{
    up_to = std::min(up_to, icon_count);
    while (pass.listed < up_to && !pass.listing_ended) {
        FILEFINDBUF buffer;
        unsigned search_count = 1;
        if (DosFindNext(search_handle, &buffer, sizeof buffer, &search_count) != FIND_OK) {
            pass.listing_ended = true;
            return;
        }
        listed_file& file = pass.files[pass.listed % window_files];
        std::memcpy(file.name, buffer.achName, std::strlen(buffer.achName) + 1);
        file.ahead = {no_icon_file, -1};
        ++pass.listed;
    }
}

// Gives the ring back, and the descriptors its files hold: what it loaded
// whole stays loaded, every other file it was given is loaded at its turn.
// Steps in flight are waited for first, where the ring still completes
// them, so that no read lands in a record offered again.
void stop_ring()
{
    bool finished = true;
    while (finished && ring_steps_in_flight() > 0) {
        std::size_t completed = 0;
        finished = finish_ring_steps(pass.results.data(), &completed);
        for (std::size_t i = 0; i < completed; ++i)
            ring_complete(&pass.ring, pass.results[i]);
    }
    ring_abandon(&pass.ring, finished);
    stop_load_ring();
    pass.ring_running = false;
}

// Keeps the ring's files in flight until the n-th file (listed, or the
// listing ended before it) is loaded or given up, or the ring is stopped.
void run_ring_to(std::size_t n, std::size_t icon_count, HDIR search_handle)
{
    for (;;) {
        list_up_to(n + most_files_in_flight, icon_count, search_handle);
        while (pass.ring.listed < pass.listed)
            ring_list_name(&pass.ring, pass.files[pass.ring.listed % window_files].name);
        if (n == pass.listed)
            return;
        if (pass.reading_ahead)
            ring_hint_ahead(&pass.ring, most_open_ahead);
        const ring_state state = pass.ring.slots[n % most_files_in_flight].state;
        if (state == ring_state::loaded || state == ring_state::given_up ||
            state == ring_state::handed)
            return;
        const std::size_t asked = ring_requests(&pass.ring, pass.requests.data());
        for (std::size_t i = 0; i < asked; ++i)
            queue_ring_step(pass.requests[i]);
        std::size_t completed = 0;
        if (!finish_ring_steps(pass.results.data(), &completed)) {
            stop_ring();
            return;
        }
        bool spent = false;
        for (std::size_t i = 0; i < completed; ++i) {
            ring_complete(&pass.ring, pass.results[i]);
            spent = spent || pass.results[i].ring_spent;
        }

        if (spent) {
            stop_ring();
            return;
        }
    }
}

// Opens the n-th listed file ahead of its turn and hints it. Whatever goes
// wrong is left for its turn, where the file is opened afresh.
void open_ahead(std::size_t n)
{
    listed_file& listed = pass.files[n % window_files];
    const icon_file file = open_icon_file(listed.name, false);
    if (file.handle == no_icon_file) {
        if (file.out_of_handles)
            pass.open_limit = pass.open_ahead;
        return;
    }
    hint_icon_file(file.handle);
    listed.ahead = file;
    ++pass.open_ahead;
}

// Lists and opens files ahead of the n-th, the one about to be loaded, until
// the window holds as many as it may. Files the ring was given are left to
// their turn.
void fill_window(std::size_t n, std::size_t icon_count, HDIR search_handle)
{
    list_up_to(n + 1 + pass.open_limit, icon_count, search_handle);
    for (std::size_t ahead = std::max(n + 1, pass.ring.listed);
         ahead < pass.listed && pass.open_ahead < pass.open_limit; ++ahead)
        if (pass.files[ahead % window_files].ahead.handle == no_icon_file)
            open_ahead(ahead);
}

// Gives back one descriptor held ahead of the n-th file's turn: the ring's
// (all of them), or the farthest file opened ahead. False when none is held.
bool give_back_one(std::size_t n)
{
    if (pass.ring_running) {
        stop_ring();
        return true;
    }
    for (std::size_t ahead = pass.listed - 1; ahead > n && pass.open_ahead > 0; --ahead) {
        icon_file& file = pass.files[ahead % window_files].ahead;
        if (file.handle != no_icon_file) {
            close_icon_file(file.handle);
            file = {no_icon_file, -1};
            --pass.open_ahead;
            pass.open_limit = pass.open_ahead;
            return true;
        }
    }
    return false;
}

// The n-th listed file, open at its turn: the file opened ahead (opened, the
// ring's descriptor, or the read-ahead window's), its length taken again
// now, or opened now. While the open fails for want of a handle, what is
// held ahead is given back: the file at its turn comes first.
icon_file open_at_turn(std::size_t n, icon_file_handle opened)
{
    listed_file& listed = pass.files[n % window_files];
    if (opened != no_icon_file) {
        icon_file file{opened, -1};
        take_icon_file_length(&file);
        return file;
    }
    if (listed.ahead.handle != no_icon_file) {
        icon_file file = listed.ahead;
        listed.ahead = {no_icon_file, -1};
        --pass.open_ahead;
        take_icon_file_length(&file);
        return file;
    }
    for (;;) {
        const icon_file file = open_icon_file(listed.name);
        if (!file.out_of_handles || !give_back_one(n))
            return file;
    }
}

// Loads the n-th listed file at its turn, one file after another (reading
// ahead once the files are found not to be in memory), into a record of
// its own or into spare (nullptr, or a record the ring took for it); opened
// is the descriptor the ring opened it with, or no_icon_file.
void load_at_turn(icon_record** icon_table, std::size_t n, std::size_t icon_count,
                  HDIR search_handle, icon_record* spare, icon_file_handle opened)
{
    const icon_file file = open_at_turn(n, opened);
    if (file.handle != no_icon_file && !pass.reading_ahead && file.length > 0) {
        // A probe costs a system call; files of one directory are mostly
        // all in memory or all not, so a sample tells.
        if (pass.files_to_probe == 0) {
            pass.reading_ahead = !icon_file_cached(file.handle);
            pass.files_to_probe = files_per_probe;
        }
        --pass.files_to_probe;
    }
    // Filled before this file's read, so that the disk has the next files
    // to read while this one is waited for.
    if (file.handle != no_icon_file && pass.reading_ahead && !pass.ring_running)
        fill_window(n, icon_count, search_handle);
    std::size_t loaded_count = n;
    load_icon(icon_table, pass.files[n % window_files].name, file, spare, &loaded_count);
}

} // namespace

std::size_t load_listed_icons(icon_record** icon_table, std::size_t icon_count, HDIR search_handle,
                              const FILEFINDBUF& first)
{
    std::memcpy(pass.files[0].name, first.achName, std::strlen(first.achName) + 1);
    pass.files[0].ahead = {no_icon_file, -1};
    pass.listed = 1;
    pass.listing_ended = false;
    ring_start_window(&pass.ring);
    pass.ring_running = start_load_ring(most_files_in_flight);
    pass.open_ahead = 0;
    pass.open_limit = most_open_ahead;
    pass.reading_ahead = false;
    pass.files_to_probe = 0;

    std::size_t n = 0;
    for (;; ++n) {
        if (pass.ring_running)
            run_ring_to(n, icon_count, search_handle);
        else
            list_up_to(n + 1, icon_count, search_handle);
        if (n == pass.listed)
            break;
        icon_record* spare = nullptr;
        icon_file_handle opened = no_icon_file;
        if (n >= pass.ring.listed ||
            ring_take_turn(&pass.ring, icon_table, &spare, &opened) != ring_turn::loaded)
            load_at_turn(icon_table, n, icon_count, search_handle, spare, opened);
        // The n-th file has had its turn and is stored at icon_table[n],
        // whichever loader loaded it.
        note_load_progress(n + 1);
    }
    if (pass.ring_running)
        stop_ring();
    return n;
}
