#include "load_ring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t slot_count = most_files_in_flight;

ring_slot& slot_of(ring_window* window, std::size_t file)
{
    return window->slots[file % slot_count];
}

// Which listed file a slot holds: one of turn .. listed - 1.
std::size_t file_in(const ring_window& window, std::uint32_t slot)
{
    return window.turn + (slot + slot_count - window.turn % slot_count) % slot_count;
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

// The file fails; an open one is closed first, and is done once it is.
void fail(ring_window* window, std::uint32_t slot, load_failure failure)
{
    ring_slot& s = window->slots[slot];
    s.failure = failure;
    if (s.handle != no_icon_file) {
        ask(window, {slot, ring_step::close, nullptr, s.handle, nullptr, 0, 0});
        return;
    }
    --window->holding;
    s.state = ring_slot_state::done;
}

void opened(ring_window* window, const ring_result& result)
{
    ring_slot& s = window->slots[result.slot];
    if (!result.failed) {
        s.handle = result.handle;
        ask(window, {result.slot, ring_step::check, nullptr, s.handle, nullptr, 0, 0});
        return;
    }
    if (result.again) {
        ask(window, {result.slot, ring_step::open, s.name, no_icon_file, nullptr, 0, 0});
        return;
    }
    if (result.out_of_handles) {
        --window->holding;
        // The others that hold a descriptor, or may, give theirs back as
        // they close: the open waits for that, and the window holds no more
        // than they did. Only the file at its turn, alone, truly finds none.
        if (window->holding > 0 || file_in(*window, result.slot) != window->turn) {
            window->open_limit = std::max<std::size_t>(window->holding, 1);
            s.state = ring_slot_state::to_open;
            return;
        }
        ++window->holding;
    }
    fail(window, result.slot,
         {result.not_regular ? load_failure_kind::not_regular : load_failure_kind::cannot_open,
          result.error});
}

void checked(ring_window* window, const ring_result& result)
{
    ring_slot& s = window->slots[result.slot];
    if (result.failed && result.again) {
        ask(window, {result.slot, ring_step::check, nullptr, s.handle, nullptr, 0, 0});
        return;
    }
    if (result.failed) {
        fail(window, result.slot, {load_failure_kind::read_error, result.error});
        return;
    }
    if (result.not_regular) {
        fail(window, result.slot, {load_failure_kind::not_regular});
        return;
    }
    const load_failure why = opened_failure({s.handle, result.length});
    if (why.kind != load_failure_kind::none) {
        fail(window, result.slot, why);
        return;
    }
    s.record = new_icon_record(s.name, static_cast<std::size_t>(result.length));
    if (s.record == nullptr) {
        fail(window, result.slot,
             {load_failure_kind::no_memory, 0, static_cast<unsigned long long>(result.length)});
        return;
    }
    s.progress = {s.record->length};
    ask_read(window, result.slot);
}

void read_done(ring_window* window, const ring_result& result)
{
    ring_slot& s = window->slots[result.slot];
    if (result.failed) {
        if (result.again)
            ask(window, {result.slot, ring_step::read, nullptr, s.handle,
                         s.record->data + s.progress.got, s.asked, s.progress.got});
        else
            fail(window, result.slot, {load_failure_kind::read_error, result.error});
        return;
    }
    switch (after_read(&s.progress, s.asked, result.bytes)) {
    case read_outcome::more:
        ask_read(window, result.slot);
        return;
    case read_outcome::whole:
        ask(window, {result.slot, ring_step::close, nullptr, s.handle, nullptr, 0, 0});
        return;
    case read_outcome::grew:
        fail(window, result.slot, {load_failure_kind::grew});
        return;
    case read_outcome::shrank:
        fail(window, result.slot, {load_failure_kind::shrank});
        return;
    }
}

} // namespace

void ring_list_name(ring_window* window, const char* name)
{
    ring_slot& s = slot_of(window, window->listed);
    std::memcpy(s.name, name, std::strlen(name) + 1);
    s.state = ring_slot_state::to_open;
    s.handle = no_icon_file;
    s.record = nullptr;
    s.progress = {0};
    s.failure = {};
    ++window->listed;
}

std::size_t ring_requests(ring_window* window, ring_request* out)
{
    std::size_t count = window->ready_count;
    std::copy_n(window->ready.begin(), count, out);
    window->ready_count = 0;
    for (std::size_t file = window->turn;
         file < window->listed && window->holding < window->open_limit; ++file) {
        ring_slot& s = slot_of(window, file);
        if (s.state != ring_slot_state::to_open)
            continue;
        s.state = ring_slot_state::busy;
        ++window->holding;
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
    switch (result.step) {
    case ring_step::open:
        opened(window, result);
        return;
    case ring_step::check:
        checked(window, result);
        return;
    case ring_step::read:
        read_done(window, result);
        return;
    case ring_step::close: {
        ring_slot& s = window->slots[result.slot];
        s.handle = no_icon_file;
        s.state = ring_slot_state::done;
        --window->holding;
        return;
    }
    }
}

ring_turn ring_take_turn(ring_window* window, icon_record** icon_table, load_failure* failure,
                         const char** name)
{
    ring_slot& s = slot_of(window, window->turn);
    if (window->turn == window->listed || s.state != ring_slot_state::done)
        return ring_turn::waiting;
    if (s.failure.kind != load_failure_kind::none) {
        *failure = s.failure;
        *name = s.name;
        return ring_turn::failed;
    }
    icon_table[window->turn] = s.record;
    s.state = ring_slot_state::unused;
    ++window->turn;
    return ring_turn::loaded;
}
