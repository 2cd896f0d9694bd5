#include "load_pass.h"
#include "load_window.h"
#include "progress.h"

#include <array>

namespace {

// The window, and the steps between one call to the ring and the next, in
// static storage: 50 KiB of names among them, and the pass must run under a
// small stack, and must not depend on the C library's allocator, which the
// listing may have left without memory. The steps are kept here, not in the
// function that makes them, so that a step_result's defaults are not
// written 64 times a file: a twentieth of a warm run's instructions.
load_window window;
std::array<step_request, most_files_in_flight> requests;
std::array<step_result, most_files_in_flight> results;

// The listing the pass reads names from.
struct listing {
    HDIR search_handle;
    std::size_t icon_count; // the most names it takes
    std::size_t listed;     // names taken
};

// Lists names into the window while it has room, never more than
// icon_count in all. A listing that has ended says so again, at once, each
// time it is asked.
void list_into_window(listing* names)
{
    for (std::size_t room = window_room(window); room > 0 && names->listed < names->icon_count;
         --room) {
        FILEFINDBUF buffer;
        unsigned search_count = 1;
        if (DosFindNext(names->search_handle, &buffer, sizeof buffer, &search_count) != FIND_OK)
            return;
        window_list(&window, buffer.achName);
        ++names->listed;
    }
}

// Gives the ring back. Steps in flight are waited for first, where the ring
// still completes them, so that no read lands in a record offered again and
// no descriptor opened late is left open.
void stop_ring()
{
    bool finished = true;
    while (finished && ring_steps_in_flight() > 0) {
        std::size_t completed = 0;
        finished = finish_ring_steps(results.data(), &completed, true);
        for (std::size_t i = 0; i < completed; ++i)
            window_complete(&window, results[i]);
    }
    window_ring_stopped(&window, finished);
    stop_load_ring();
}

// Makes the steps the window asks for: those at a file's turn, and every
// step without the ring, with the plain calls now, and the steps they lead
// to after them (the window taking more names as it finds the files cold),
// until the window asks only the ring's or nothing; the others are handed
// to the ring. The ring is waited on only when no plain step was made, and
// when may_wait, so that the file at its turn never waits for a later
// file's step.
void make_steps(listing* names, bool may_wait = true)
{
    const bool ring = window_backend(window) == load_backend::ring;
    bool made = false;
    for (bool plain = true; plain;) {
        plain = false;
        list_into_window(names);
        const std::size_t asked = window_requests(&window, requests.data());
        for (std::size_t i = 0; i < asked; ++i) {
            if (ring && !requests[i].at_turn) {
                queue_ring_step(requests[i]);
                continue;
            }
            window_complete(&window, make_plain_step(requests[i]));
            plain = true;
        }
        made = made || plain;
    }
    // A file's outcome at its turn comes first: the ring's steps wait, so
    // that a failure is never held up by a later file's step.
    if (!ring || window_turn_decided(window))
        return;
    std::size_t completed = 0;
    if (!finish_ring_steps(results.data(), &completed, may_wait && !made)) {
        stop_ring();
        return;
    }
    bool spent = false;
    for (std::size_t i = 0; i < completed; ++i) {
        window_complete(&window, results[i]);
        spent = spent || results[i].ring_spent;
    }
    if (spent)
        stop_ring();
}

// Loads the file at the window's turn, the *loaded_count-th listed, into
// icon_table[*loaded_count] and advances *loaded_count; or ends the run with
// its failure.
void load_icon(icon_record** icon_table, listing* names, std::size_t* loaded_count)
{
    for (;;) {
        load_failure failure;
        switch (window_take_turn(&window, icon_table, &failure)) {
        case turn_outcome::loaded:
            ++*loaded_count;
            return;
        case turn_outcome::failed:
            exit_load_failure(window_turn_name(window), failure);
        case turn_outcome::stop_ring:
            stop_ring();
            break;
        case turn_outcome::waiting:
            make_steps(names);
            break;
        case turn_outcome::paused:
            // The other files' steps first: their holders are asked to let
            // go now, and the ring's steps go on. A person at a terminal
            // sees which file the run waits for.
            make_steps(names, false);
            note_load_waiting(window_turn_name(window));
            pause_before_trying_again();
            window_resume_turn(&window);
            break;
        }
    }
}

} // namespace

std::size_t load_listed_icons(icon_record** icon_table, std::size_t icon_count, HDIR search_handle,
                              const FILEFINDBUF& first)
{
    window_start(&window,
                 start_load_ring(most_files_in_flight) ? load_backend::ring : load_backend::plain);
    window_list(&window, first.achName);
    listing names{search_handle, icon_count, 1};
    std::size_t loaded_count = 0;
    for (;;) {
        list_into_window(&names);
        if (loaded_count == names.listed)
            break;
        load_icon(icon_table, &names, &loaded_count);
        // The file has had its turn and is stored at icon_table[loaded_count - 1].
        note_progress(loaded_count);
    }
    if (window_backend(window) == load_backend::ring)
        stop_ring();
    return loaded_count;
}
