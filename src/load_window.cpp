#include "load_window.h"
#include "icon_memory.h"
#include "progress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The record, the name copy and the contents share one piece of memory: one
// allocation per file. The contents come last, so that an overrun runs off
// the piece, where a memory checker sees it.
icon_record* new_icon_record(const char* name, std::size_t length)
{
    const std::size_t name_size = std::strlen(name) + 1;
    // No memory could hold it; the check keeps the sum below from wrapping.
    if (length > SIZE_MAX / 2)
        return nullptr;
    auto* record = static_cast<icon_record*>(
        allocate_icon_memory(sizeof(icon_record) + name_size + length + 1));
    if (record == nullptr)
        return nullptr;
    record->name = reinterpret_cast<char*>(record + 1);
    std::memcpy(record->name, name, name_size);
    record->data = reinterpret_cast<unsigned char*>(record->name + name_size);
    record->length = length;
    return record;
}

std::size_t next_read_size(const read_progress& progress)
{
    return std::min(progress.length + 1 - progress.got, largest_icon_read);
}

read_outcome after_read(read_progress* progress, std::size_t asked, std::size_t result)
{
    progress->got += result;
    if (progress->got > progress->length)
        return read_outcome::grew;
    if (result == 0)
        return progress->got == progress->length ? read_outcome::whole : read_outcome::shrank;
    // Short at the length: the end, as a regular file's read says it. Short
    // before it: a system may move less than asked (a signal, a share), so
    // the next read tells.
    if (result < asked && progress->got == progress->length)
        return read_outcome::whole;
    return read_outcome::more;
}

namespace {

constexpr std::size_t slot_count = most_files_in_flight;

file_slot& slot_of(load_window* window, std::size_t file)
{
    return window->slots[file % slot_count];
}

std::uint32_t slot_number(const load_window& window, const file_slot& slot)
{
    return static_cast<std::uint32_t>(&slot - window.slots.data());
}

// The number of the listed file in slot, from the turn on.
std::size_t file_of(const load_window& window, const file_slot& slot)
{
    return window.turn +
           (slot_number(window, slot) + slot_count - window.turn % slot_count) % slot_count;
}

// Whether a file in this state holds a descriptor, or will once its open
// completes.
bool holds_descriptor(file_state state)
{
    return state == file_state::opening || state == file_state::checking ||
           state == file_state::sized || state == file_state::handed ||
           state == file_state::reading || state == file_state::closing;
}

// Every change of state goes through here, which keeps the count of files
// holding a descriptor.
void set_state(load_window* window, file_slot* slot, file_state next)
{
    window->holding += holds_descriptor(next) ? 1 : 0;
    window->holding -= holds_descriptor(slot->state) ? 1 : 0;
    slot->state = next;
}

void ask(load_window* window, const file_slot& slot, load_step step)
{
    window->ready[window->ready_count++] = {
        slot_number(*window, slot), step, slot.at_turn, false, nullptr, slot.handle, nullptr, 0, 0};
}

void ask_check(load_window* window, const file_slot& slot)
{
    ask(window, slot, load_step::check);
    // Files that are not empty are asked at their turns, one in
    // files_per_probe, until one is found cold.
    window->ready[window->ready_count - 1].probe =
        slot.at_turn && !window->cold && window->files_to_probe == 0;
}

void ask_read(load_window* window, file_slot* slot)
{
    slot->asked = next_read_size(slot->progress);
    ask(window, *slot, load_step::read);
    step_request& read = window->ready[window->ready_count - 1];
    read.buffer = slot->record->data + slot->progress.got;
    read.size = slot->asked;
    read.offset = slot->progress.got;
}

void close_held(file_slot* slot)
{
    if (slot->handle != no_icon_file)
        close_icon_file(slot->handle);
    slot->handle = no_icon_file;
}

// Ahead of the file's turn: the file is left to its turn, which makes its
// steps again with the plain calls; an open one is closed now. Whatever
// record it took stays with it.
void give_up(load_window* window, file_slot* slot)
{
    close_held(slot);
    slot->at_turn = false;
    set_state(window, slot, file_state::given_up);
}

// At the file's turn: its outcome.
void fail(load_window* window, file_slot* slot, const load_failure& failure)
{
    close_held(slot);
    slot->failure = failure;
    set_state(window, slot, file_state::failed);
}

// A step failed: at the turn it is the file's failure; ahead of it the file
// is given up, and no later file is opened before its turn, which will most
// often report that failure.
void step_failed(load_window* window, file_slot* slot, const load_failure& failure)
{
    if (slot->at_turn) {
        fail(window, slot, failure);
        return;
    }
    window->opens_stop_at = std::min(window->opens_stop_at, file_of(*window, *slot));
    give_up(window, slot);
}

// The open would wait for another program, which was asked to let the file
// go. Ahead of its turn the file is given up, to be opened at its turn, by
// when the holder has most often let go. At its turn it is opened again
// after a pause, as the error policy says, until its deadline.
void open_would_wait(load_window* window, file_slot* slot, unsigned long error)
{
    if (!slot->at_turn) {
        give_up(window, slot);
        return;
    }
    if (after_failed_call(call_trouble::would_wait, &slot->tries, true, monotonic_milliseconds()) ==
        call_verdict::again_after_pause) {
        set_state(window, slot, file_state::paused);
        window->holders_waited = true;
        return;
    }
    fail(window, slot, {load_failure_kind::cannot_open, error});
}

// Takes the file's record, the one it took before when that still holds
// it, and asks for its first read. False when no memory holds it.
bool take_record(load_window* window, file_slot* slot)
{
    const auto length = static_cast<std::size_t>(slot->length);
    if (slot->record != nullptr && length <= slot->record->length)
        slot->record->length = length;
    else
        slot->record = new_icon_record(slot->name, length);
    if (slot->record == nullptr) {
        step_failed(window, slot,
                    {load_failure_kind::no_memory, 0, static_cast<unsigned long long>(length)});
        return false;
    }
    slot->progress = {length};
    set_state(window, slot, file_state::reading);
    ask_read(window, slot);
    return true;
}

// Gives records, in listing order, to the files whose length is known.
// Stops at the first file that has no length yet, or that will take its
// record at its turn: no later file takes memory before it, as none would
// one file after another.
void place_records(load_window* window)
{
    // The file at its turn may have taken a record ahead of it, and given it
    // up since: it takes one again at once, every file before it having its
    // own.
    if (window->recorded > window->turn && window->turn < window->listed) {
        file_slot& slot = slot_of(window, window->turn);
        if (slot.state == file_state::sized)
            take_record(window, &slot);
    }
    window->recorded = std::max(window->recorded, window->turn);
    while (window->recorded < window->listed) {
        file_slot& slot = slot_of(window, window->recorded);
        if (slot.state == file_state::sized) {
            if (!take_record(window, &slot))
                return;
        } else if (slot.record == nullptr) {
            return;
        }
        ++window->recorded;
    }
}

// Hints the handed files among the next most_open_ahead after the turn, in
// listing order, up to the first whose length is not known yet: so that
// the disk or the share reads them ahead of their turns, in the order they
// will be read. Each once.
void hint_ahead(load_window* window)
{
    window->hinted = std::max(window->hinted, window->turn);
    const std::size_t end = std::min(window->listed, window->turn + 1 + most_open_ahead);
    for (; window->hinted < end; ++window->hinted) {
        const file_slot& slot = slot_of(window, window->hinted);
        if (slot.state == file_state::listed || slot.state == file_state::opening ||
            slot.state == file_state::checking)
            return;
        if (slot.state == file_state::handed)
            hint_icon_file(slot.handle);
    }
}

// An open found no descriptor. Ahead of its turn the file waits, listed
// again, for the files that hold one to close theirs, and the window holds
// no more than they do (the ring is given up when that is fewer than
// fewest_files_in_flight); with none held, the process has none to give,
// and the file's turn decides. At its turn, the file farthest ahead that holds
// one with no step in flight gives it back, and the open is asked again;
// without one, the ring's are asked for, or the file fails.
void out_of_descriptors(load_window* window, file_slot* slot, unsigned long error)
{
    set_state(window, slot, file_state::listed);
    if (!slot->at_turn) {
        if (window->holding == 0)
            give_up(window, slot);
        else
            window->open_limit = window->holding;
        // The ring pays only while several files' steps overlap.
        if (window->backend == load_backend::ring && window->holding < fewest_files_in_flight)
            window->wants_ring_stopped = true;
        return;
    }
    for (std::size_t file = window->listed; file-- > window->turn + 1;) {
        file_slot& ahead = slot_of(window, file);
        if (ahead.state == file_state::sized || ahead.state == file_state::handed) {
            give_up(window, &ahead);
            window->open_limit = std::min(window->open_limit, window->holding);
            return;
        }
    }
    if (window->backend == load_backend::ring) {
        window->wants_ring_stopped = true;
        return;
    }
    fail(window, slot, {load_failure_kind::cannot_open, error});
}

void opened(load_window* window, file_slot* slot, const step_result& result)
{
    if (!result.failed) {
        slot->handle = result.handle;
        set_state(window, slot, file_state::checking);
        ask_check(window, *slot);
    } else if (result.out_of_handles) {
        out_of_descriptors(window, slot, result.error);
    } else if (result.would_wait) {
        open_would_wait(window, slot, result.error);
    } else {
        step_failed(
            window, slot,
            {result.not_regular ? load_failure_kind::not_regular : load_failure_kind::cannot_open,
             result.error});
    }
}

void checked(load_window* window, file_slot* slot, const step_result& result)
{
    if (slot->at_turn && !result.failed && result.length > 0 && !window->cold) {
        if (result.probed) {
            window->cold = result.cold;
            window->files_to_probe = files_per_probe;
        }
        if (window->files_to_probe > 0)
            --window->files_to_probe;
    }
    if (result.failed) {
        step_failed(
            window, slot,
            {result.not_regular ? load_failure_kind::not_regular : load_failure_kind::read_error,
             result.error});
    } else if (static_cast<unsigned long long>(result.length) > SIZE_MAX / 2) {
        step_failed(
            window, slot,
            {load_failure_kind::no_memory, 0, static_cast<unsigned long long>(result.length)});
    } else {
        slot->length = result.length;
        if (!slot->at_turn && (window->backend == load_backend::plain ||
                               static_cast<std::size_t>(result.length) > largest_file_in_flight))
            set_state(window, slot, file_state::handed);
        else
            set_state(window, slot, file_state::sized);
        place_records(window);
    }
    if (window->cold)
        hint_ahead(window);
}

void read_done(load_window* window, file_slot* slot, const step_result& result)
{
    if (result.failed) {
        step_failed(window, slot, {load_failure_kind::read_error, result.error});
        return;
    }
    switch (after_read(&slot->progress, slot->asked, result.bytes)) {
    case read_outcome::more:
        ask_read(window, slot);
        return;
    case read_outcome::whole:
        set_state(window, slot, file_state::closing);
        ask(window, *slot, load_step::close);
        return;
    case read_outcome::grew:
        step_failed(window, slot, {load_failure_kind::grew});
        return;
    case read_outcome::shrank:
        step_failed(window, slot, {load_failure_kind::shrank});
        return;
    }
}

// The file at its turn, when the backend has not loaded it: made again, or
// read, with the plain calls. A file given up is opened again (its record
// kept, for when it still fits); a handed one has its length taken again;
// one still listed is opened at its turn when the ring may not open more.
void start_turn(load_window* window)
{
    if (window->turn == window->listed)
        return;
    file_slot& slot = slot_of(window, window->turn);
    switch (slot.state) {
    case file_state::given_up:
        slot.at_turn = true;
        set_state(window, &slot, file_state::listed);
        return;
    case file_state::handed:
        slot.at_turn = true;
        set_state(window, &slot, file_state::checking);
        ask_check(window, slot);
        return;
    case file_state::listed:
        slot.at_turn = slot.at_turn || window->backend == load_backend::plain ||
                       window->holding >= window->open_limit;
        return;
    default:
        return;
    }
}

} // namespace

void window_start(load_window* window, load_backend backend)
{
    // Field by field: the window lives in static storage, and a whole new
    // one would be built on the stack first. Slots are made afresh as names
    // are listed into them.
    window->backend = backend;
    window->listed = 0;
    window->turn = 0;
    window->recorded = 0;
    window->hinted = 0;
    window->holding = 0;
    window->open_limit = most_files_in_flight;
    window->cold = false;
    window->files_to_probe = 0;
    window->wants_ring_stopped = false;
    window->opens_stop_at = no_file;
    window->holders_waited = false;
    window->opens_per_call = 1;
    window->ready_count = 0;
}

void window_list(load_window* window, const char* name)
{
    file_slot& slot = slot_of(window, window->listed);
    std::memcpy(slot.name, name, std::strlen(name) + 1);
    slot.state = file_state::listed;
    slot.at_turn = false;
    slot.handle = no_icon_file;
    slot.length = -1;
    slot.record = nullptr;
    slot.tries = {};
    ++window->listed;
}

std::size_t window_requests(load_window* window, step_request* out)
{
    // The ring is to be given back first (window_take_turn).
    if (window->wants_ring_stopped)
        return 0;
    // Records were placed as files found their lengths (checked): a file
    // waits for its record only on one before it that finds its length
    // later, at its turn or ahead of it.
    start_turn(window);
    if (window->cold)
        hint_ahead(window);
    // Past the file that stopped the opens, once it has loaded at its turn.
    if (window->opens_stop_at < window->turn)
        window->opens_stop_at = no_file;
    std::size_t count = 0;
    std::size_t ring_opens = 0;
    std::size_t opened_ahead = 0;
    const std::size_t end = std::min(window->listed, window->turn + 1 + files_ahead(*window));
    for (std::size_t file = window->turn; file < end; ++file) {
        file_slot& slot = slot_of(window, file);
        if (slot.state != file_state::listed)
            continue;
        if (!slot.at_turn) {
            if (window->holding >= window->open_limit || file > window->opens_stop_at)
                break;
            // With the plain calls, one open ahead a call: each is made
            // before the next is asked, so that one that fails stops the
            // rest.
            if (window->backend == load_backend::plain && opened_ahead++ == 1)
                break;
            if (window->backend == load_backend::ring && ring_opens++ == window->opens_per_call)
                break;
        }
        set_state(window, &slot, file_state::opening);
        out[count++] = {slot_number(*window, slot),
                        load_step::open,
                        slot.at_turn,
                        false,
                        slot.name,
                        no_icon_file,
                        nullptr,
                        0,
                        0};
    }
    if (ring_opens > 0)
        window->opens_per_call = std::min(2 * window->opens_per_call, most_files_in_flight);
    std::copy_n(window->ready.begin(), window->ready_count, out + count);
    count += window->ready_count;
    window->ready_count = 0;
    return count;
}

void window_complete(load_window* window, const step_result& result)
{
    file_slot& slot = window->slots[result.slot];
    switch (slot.state) {
    case file_state::opening:
        opened(window, &slot, result);
        return;
    case file_state::checking:
        checked(window, &slot, result);
        return;
    case file_state::reading:
        read_done(window, &slot, result);
        return;
    case file_state::closing:
        // The read was whole: what the close says changes nothing, as at
        // a plain close.
        slot.handle = no_icon_file;
        set_state(window, &slot, file_state::loaded);
        return;
    case file_state::unused:
    case file_state::listed:
    case file_state::sized:
    case file_state::handed:
    case file_state::loaded:
    case file_state::given_up:
    case file_state::failed:
    case file_state::paused:
        // No step of the file's is in flight in these: nothing to take in.
        return;
    }
}

turn_outcome window_take_turn(load_window* window, icon_record** icon_table, load_failure* failure)
{
    if (window->turn == window->listed)
        return turn_outcome::waiting;
    file_slot& slot = slot_of(window, window->turn);
    if (slot.state == file_state::loaded) {
        icon_table[window->turn] = slot.record;
        set_state(window, &slot, file_state::unused);
        ++window->turn;
        return turn_outcome::loaded;
    }
    if (slot.state == file_state::failed) {
        *failure = slot.failure;
        return turn_outcome::failed;
    }
    if (slot.state == file_state::paused)
        return turn_outcome::paused;
    return window->wants_ring_stopped ? turn_outcome::stop_ring : turn_outcome::waiting;
}

void window_resume_turn(load_window* window)
{
    file_slot& slot = slot_of(window, window->turn);
    if (window->turn < window->listed && slot.state == file_state::paused)
        set_state(window, &slot, file_state::listed);
}

bool window_turn_decided(const load_window& window)
{
    if (window.turn == window.listed)
        return false;
    const file_state state = window.slots[window.turn % slot_count].state;
    return state == file_state::loaded || state == file_state::failed;
}

const char* window_turn_name(const load_window& window)
{
    return window.slots[window.turn % slot_count].name;
}

load_backend window_backend(const load_window& window)
{
    return window.backend;
}

void window_ring_stopped(load_window* window, bool steps_finished)
{
    window->wants_ring_stopped = false;
    // Steps of the file at its turn are the plain calls': they stay asked.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < window->ready_count; ++i)
        if (window->ready[i].at_turn)
            window->ready[kept++] = window->ready[i];
    window->ready_count = kept;
    for (std::size_t file = window->turn; file < window->listed; ++file) {
        file_slot& slot = slot_of(window, file);
        if (slot.at_turn)
            continue;
        switch (slot.state) {
        case file_state::closing:
            // Read whole: only the close is left, made here unless it was
            // handed out already.
            if (!steps_finished)
                slot.handle = no_icon_file;
            close_held(&slot);
            set_state(window, &slot, file_state::loaded);
            break;
        case file_state::reading:
            if (!steps_finished)
                slot.record = nullptr;
            give_up(window, &slot);
            break;
        case file_state::opening:
        case file_state::checking:
        case file_state::sized:
        case file_state::handed:
            give_up(window, &slot);
            break;
        case file_state::unused:
        case file_state::listed:
        case file_state::loaded:
        case file_state::given_up:
        case file_state::failed:
        case file_state::paused:
            break;
        }
    }
    // The ring's own descriptor is free now, and the files it held: the
    // plain calls find their own limit.
    window->open_limit = most_files_in_flight;
    window->backend = load_backend::plain;
}

step_result make_plain_step(const step_request& request)
{
    step_result result;
    result.slot = request.slot;
    result.step = request.step;
    icon_file_outcome outcome;
    switch (request.step) {
    case load_step::open:
        result.handle = open_icon_file(request.name, &outcome);
        break;
    case load_step::check:
        result.length = check_icon_file(request.handle, &outcome);
        if (request.probe && result.length > 0) {
            result.probed = true;
            result.cold = !icon_file_cached(request.handle);
        }
        break;
    case load_step::read:
        // From the file's position, which is where the reads before this one
        // left it: a file is read only at its turn here, from its start.
        result.failed = !read_icon_bytes(request.handle, request.buffer, request.size,
                                         &result.bytes, &result.error);
        return result;
    case load_step::close:
        close_icon_file(request.handle);
        return result;
    }
    result.failed = outcome.failed;
    result.error = outcome.error;
    result.out_of_handles = outcome.out_of_handles;
    result.not_regular = outcome.not_regular;
    result.would_wait = outcome.would_wait;
    return result;
}
