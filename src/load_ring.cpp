#include "load_ring.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::size_t slot_count = most_files_in_flight;

ring_slot& slot_of(ring_window* window, std::size_t file)
{
    return window->slots[file % slot_count];
}

// Whether the file's state is one in which it may hold a descriptor: its
// open asked for, its close not yet completed.
bool may_hold(ring_state state)
{
    return state == ring_state::opening || state == ring_state::checking ||
           state == ring_state::sized || state == ring_state::handed ||
           state == ring_state::reading || state == ring_state::closing;
}

// Files that hold a descriptor, or may once their open completes.
std::size_t holding(const ring_window& window)
{
    std::size_t count = 0;
    for (std::size_t file = window.turn; file < window.listed; ++file)
        count += may_hold(window.slots[file % slot_count].state) ? 1 : 0;
    return count;
}

// Whether a file holds a descriptor that it will give back without waiting
// for another file: every one that holds one but is not sized or handed.
bool any_progressing(const ring_window& window)
{
    for (std::size_t file = window.turn; file < window.listed; ++file) {
        const ring_state state = window.slots[file % slot_count].state;
        if (may_hold(state) && state != ring_state::sized && state != ring_state::handed)
            return true;
    }
    return false;
}

void ask(ring_window* window, const ring_request& request)
{
    window->ready[window->ready_count++] = request;
}

void ask_read(ring_window* window, std::uint32_t slot)
{
    ring_slot& s = window->slots[slot];
    s.asked = next_read_size(s.progress);
    ask(window, {slot, ring_step::read, nullptr, s.handle, s.record->data + s.progress.got, s.asked,
                 s.progress.got});
}

// The file is left to its turn, which loads it the plain way; an open one
// is closed now. Whatever record it took stays with it.
void give_up(ring_slot* s)
{
    if (s->handle != no_icon_file)
        close_icon_file(s->handle);
    s->handle = no_icon_file;
    s->state = ring_state::given_up;
}

// Gives records, in listing order, to the files whose length is known, and
// asks for their reads. Stops at the first file that has no length yet, or
// that will take its record at its turn: no later file takes memory before
// it, as none would one file after another.
void place_records(ring_window* window)
{
    window->recorded = std::max(window->recorded, window->turn);
    while (window->recorded < window->listed) {
        ring_slot& s = slot_of(window, window->recorded);
        if (s.state == ring_state::sized) {
            s.record = new_icon_record(s.name, static_cast<std::size_t>(s.length));
            if (s.record == nullptr) {
                give_up(&s);
                return;
            }
            s.progress = {s.record->length};
            s.state = ring_state::reading;
            ask_read(window, static_cast<std::uint32_t>(window->recorded % slot_count));
        } else if (s.record == nullptr) {
            return;
        }
        ++window->recorded;
    }
}

void opened(ring_window* window, ring_slot* s, const ring_result& result)
{
    if (!result.failed) {
        s->handle = result.handle;
        s->state = ring_state::checking;
        ask(window, {result.slot, ring_step::check, nullptr, s->handle, nullptr, 0, 0});
        return;
    }
    s->state = ring_state::waiting;
    // The others that hold a descriptor give theirs back as they close: the
    // open waits for that, and the window holds no more than they do. With
    // none held, the process has none to give: the file's turn decides.
    const std::size_t others = holding(*window);
    if (result.out_of_handles && others > 0) {
        window->open_limit = others;
        return;
    }
    give_up(s);
}

void checked(ring_window* window, ring_slot* s, const ring_result& result)
{
    if (result.failed || result.not_regular ||
        opened_failure({s->handle, result.length}).kind != load_failure_kind::none) {
        give_up(s);
        return;
    }
    s->length = result.length;
    if (static_cast<unsigned long long>(result.length) > largest_file_in_flight) {
        s->state = ring_state::handed;
        return;
    }
    s->state = ring_state::sized;
    place_records(window);
}

void read_done(ring_window* window, ring_slot* s, const ring_result& result)
{
    if (result.failed) {
        give_up(s);
        return;
    }
    switch (after_read(&s->progress, s->asked, result.bytes)) {
    case read_outcome::more:
        ask_read(window, result.slot);
        return;
    case read_outcome::whole:
        s->state = ring_state::closing;
        ask(window, {result.slot, ring_step::close, nullptr, s->handle, nullptr, 0, 0});
        return;
    case read_outcome::grew:
    case read_outcome::shrank:
        give_up(s);
        return;
    }
}

} // namespace

void ring_start_window(ring_window* window)
{
    // Field by field: the window lives in static storage, and a whole new
    // one would be built on the stack first. Slots are made afresh as names
    // are listed into them.
    window->listed = 0;
    window->turn = 0;
    window->recorded = 0;
    window->hinted = 0;
    window->open_limit = most_files_in_flight;
    window->ready_count = 0;
}

void ring_list_name(ring_window* window, const char* name)
{
    ring_slot& s = slot_of(window, window->listed);
    s = {};
    s.name = name;
    s.state = ring_state::waiting;
    ++window->listed;
}

std::size_t ring_requests(ring_window* window, ring_request* out)
{
    place_records(window);
    std::size_t held = holding(*window);
    // The next file to take a record waits for a descriptor, and every file
    // that holds one waits for that record: none will close. The file is
    // left to its turn, which can take the descriptors back.
    if (window->recorded < window->listed && held >= window->open_limit &&
        !any_progressing(*window)) {
        ring_slot& next = slot_of(window, window->recorded);
        if (next.state == ring_state::waiting)
            give_up(&next);
    }
    std::size_t count = window->ready_count;
    std::copy_n(window->ready.begin(), count, out);
    window->ready_count = 0;
    for (std::size_t file = window->turn; file < window->listed && held < window->open_limit;
         ++file) {
        ring_slot& s = slot_of(window, file);
        if (s.state != ring_state::waiting)
            continue;
        s.state = ring_state::opening;
        ++held;
        out[count++] = {static_cast<std::uint32_t>(file % slot_count),
                        ring_step::open,
                        s.name,
                        no_icon_file,
                        nullptr,
                        0,
                        0};
    }
    return count;
}

void ring_complete(ring_window* window, const ring_result& result)
{
    ring_slot& s = window->slots[result.slot];
    switch (s.state) {
    case ring_state::opening:
        opened(window, &s, result);
        return;
    case ring_state::checking:
        checked(window, &s, result);
        return;
    case ring_state::reading:
        read_done(window, &s, result);
        return;
    case ring_state::closing:
        // The read was whole: what the close says changes nothing, as at
        // a plain close.
        s.handle = no_icon_file;
        s.state = ring_state::loaded;
        return;
    case ring_state::unused:
    case ring_state::waiting:
    case ring_state::sized:
    case ring_state::handed:
    case ring_state::loaded:
    case ring_state::given_up:
        // No step of the file's is in flight in these: nothing to take in.
        return;
    }
}

ring_turn ring_take_turn(ring_window* window, icon_record** icon_table, icon_record** spare,
                         icon_file_handle* handle)
{
    if (window->turn == window->listed)
        return ring_turn::waiting;
    ring_slot& s = slot_of(window, window->turn);
    ring_turn turn = ring_turn::waiting;
    switch (s.state) {
    case ring_state::loaded:
        icon_table[window->turn] = s.record;
        turn = ring_turn::loaded;
        break;
    case ring_state::given_up:
        *spare = s.record;
        turn = ring_turn::given_up;
        break;
    case ring_state::handed:
        *handle = s.handle;
        turn = ring_turn::handed;
        break;
    default:
        return ring_turn::waiting;
    }
    s.state = ring_state::unused;
    ++window->turn;
    return turn;
}

void ring_hint_ahead(ring_window* window, std::size_t depth)
{
    window->hinted = std::max(window->hinted, window->turn);
    for (; window->hinted < std::min(window->listed, window->turn + depth); ++window->hinted) {
        const ring_slot& s = slot_of(window, window->hinted);
        if (s.state == ring_state::waiting || s.state == ring_state::opening ||
            s.state == ring_state::checking)
            return;
        if (s.state == ring_state::handed)
            hint_icon_file(s.handle);
    }
}

void ring_abandon(ring_window* window, bool steps_finished)
{
    window->ready_count = 0;
    for (std::size_t file = window->turn; file < window->listed; ++file) {
        ring_slot& s = slot_of(window, file);
        switch (s.state) {
        case ring_state::closing:
            // Read whole: only the close is left, made here unless it was
            // handed out already.
            if (steps_finished)
                close_icon_file(s.handle);
            s.handle = no_icon_file;
            s.state = ring_state::loaded;
            break;
        case ring_state::reading:
            if (!steps_finished)
                s.record = nullptr;
            give_up(&s);
            break;
        case ring_state::waiting:
        case ring_state::opening:
        case ring_state::checking:
        case ring_state::sized:
        case ring_state::handed:
            give_up(&s);
            break;
        case ring_state::unused:
        case ring_state::loaded:
        case ring_state::given_up:
            break;
        }
    }
}
