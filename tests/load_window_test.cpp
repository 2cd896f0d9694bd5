// The loading window, fed by a system of the test's own that makes each step
// as it is asked for and hands the completions back in any order: in order,
// reversed, shuffled, one at a time. Whatever the order and the backend,
// every file is stored at its own slot, a step that fails ahead of its
// file's turn is made again at the turn, and the first failure at a turn, in
// listing order, is the one the window reports. Then the plain steps on real
// files, the read loop's arithmetic and the error policy's verdicts.
#include "icon_file.h"
#include "load_window.h"
#include "test_cases.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using test_cases::PrintTo;

enum class order { as_completed, reversed, shuffled, one_at_a_time };

// The test's system: real files, steps made at once, completions held back.
struct fake_system {
    std::size_t descriptor_limit = SIZE_MAX; // more opens fail with EMFILE
    std::size_t read_cap = SIZE_MAX;         // no read moves more bytes
    std::set<std::string> refused;           // opens fail with EACCES
    std::set<std::string> unreadable;        // reads fail with EIO
    // Steps fail for these ahead of their turn only: opens of odd-numbered
    // ones with EACCES, reads of even-numbered ones with EIO.
    std::set<std::string> ahead_only;
    bool cold = false; // the probe finds every file not in memory
    std::size_t open_now = 0;
    std::size_t most_open = 0;
    std::size_t probes = 0;
    std::vector<std::string> opened_at_turn; // in the order they were opened
    std::vector<std::string> names_by_descriptor = std::vector<std::string>(4096);
};

// Counts the descriptors the test's system opened that are still open; the
// window closes those of files it gives up itself.
void count_open(fake_system* system)
{
    system->open_now = 0;
    for (std::size_t descriptor = 0; descriptor < system->names_by_descriptor.size(); ++descriptor)
        if (!system->names_by_descriptor[descriptor].empty()) {
            if (fcntl(static_cast<int>(descriptor), F_GETFD) < 0)
                system->names_by_descriptor[descriptor].clear();
            else
                ++system->open_now;
        }
}

bool odd(const std::string& name)
{
    return name[3] % 2 == 1;
}

step_result make_step(fake_system* system, const step_request& request)
{
    step_result result;
    result.slot = request.slot;
    result.step = request.step;
    const int descriptor = static_cast<int>(request.handle);
    switch (request.step) {
    case load_step::open: {
        count_open(system);
        if (system->open_now >= system->descriptor_limit) {
            result.failed = true;
            result.out_of_handles = true;
            result.error = EMFILE;
            break;
        }
        if (system->refused.count(request.name) != 0 ||
            (!request.at_turn && system->ahead_only.count(request.name) != 0 &&
             odd(request.name))) {
            result.failed = true;
            result.error = EACCES;
            break;
        }
        const int opened = open(request.name, O_RDONLY | O_CLOEXEC);
        EXPECT_GE(opened, 0);
        result.handle = opened;
        system->names_by_descriptor.at(static_cast<std::size_t>(opened)) = request.name;
        system->most_open = std::max(system->most_open, ++system->open_now);
        if (request.at_turn)
            system->opened_at_turn.push_back(request.name);
        break;
    }
    case load_step::check: {
        struct stat st;
        EXPECT_EQ(fstat(descriptor, &st), 0);
        result.length = st.st_size;
        if (request.probe && st.st_size > 0) {
            result.probed = true;
            result.cold = system->cold;
            ++system->probes;
        }
        break;
    }
    case load_step::read: {
        const std::string& name = system->names_by_descriptor.at(request.handle);
        if (system->unreadable.count(name) != 0 ||
            (!request.at_turn && system->ahead_only.count(name) != 0 && !odd(name))) {
            result.failed = true;
            result.error = EIO;
            break;
        }
        const ssize_t got =
            pread(descriptor, request.buffer, std::min(request.size, system->read_cap),
                  static_cast<off_t>(request.offset));
        EXPECT_GE(got, 0);
        result.bytes = static_cast<std::size_t>(got);
        break;
    }
    case load_step::close:
        EXPECT_EQ(close(descriptor), 0);
        system->names_by_descriptor.at(request.handle).clear();
        --system->open_now;
        break;
    }
    return result;
}

struct window_run {
    std::size_t loaded = 0;  // files stored, in turn
    std::string failed_name; // the file whose turn failed, if one did
    load_failure failure;    // why
    int ring_stops = 0;      // times the window asked for the ring to be stopped
};

// The window lives in static storage, as the pass's does.
load_window window;

// Loads the names through the window on backend, the ring's completions
// handed back in the given order (shuffled ones by seed); steps at a turn,
// and every step without the ring, are completed at once, as the plain
// calls complete them.
window_run run_window(const std::vector<std::string>& names, icon_record** table,
                      fake_system* system, load_backend backend, order handing, unsigned seed)
{
    std::mt19937 random(seed);
    window_start(&window, backend);
    std::vector<step_result> pending;
    std::vector<step_request> requests(most_files_in_flight);
    window_run run;
    std::size_t listed = 0;
    // Far more rounds than any order needs: a window that stalls fails here.
    for (std::size_t round = 0; round < 100 * names.size() + 1000; ++round) {
        for (;;) {
            load_failure failure;
            const turn_outcome turn = window_take_turn(&window, table, &failure);
            if (turn == turn_outcome::loaded) {
                ++run.loaded;
                continue;
            }
            if (turn == turn_outcome::failed) {
                run.failed_name = window_turn_name(window);
                run.failure = failure;
            } else if (turn == turn_outcome::stop_ring) {
                ++run.ring_stops;
                for (const step_result& result : pending)
                    window_complete(&window, result);
                pending.clear();
                window_ring_stopped(&window, true);
                continue;
            }
            break;
        }
        if (!run.failed_name.empty() || run.loaded == names.size())
            break;
        while (window_room(window) > 0 && listed < names.size())
            window_list(&window, names[listed++].c_str());
        const bool ring = window_backend(window) == load_backend::ring;
        const std::size_t asked = window_requests(&window, requests.data());
        bool made = false;
        for (std::size_t i = 0; i < asked; ++i) {
            if (ring && !requests[i].at_turn) {
                pending.push_back(make_step(system, requests[i]));
                continue;
            }
            window_complete(&window, make_step(system, requests[i]));
            made = true;
        }
        if (made)
            continue;
        EXPECT_FALSE(pending.empty()) << "the window waits for nothing";
        if (pending.empty())
            break;
        std::size_t handed = pending.size();
        switch (handing) {
        case order::as_completed:
            break;
        case order::reversed:
            std::reverse(pending.begin(), pending.end());
            break;
        case order::shuffled:
            std::shuffle(pending.begin(), pending.end(), random);
            handed = 1 + random() % pending.size();
            break;
        case order::one_at_a_time:
            std::shuffle(pending.begin(), pending.end(), random);
            handed = 1;
            break;
        }
        for (std::size_t i = 0; i < handed; ++i)
            window_complete(&window, pending[i]);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(handed));
    }
    // What is still in flight completes, and the window gives back what it
    // holds, so that no descriptor is left open.
    for (const step_result& result : pending)
        window_complete(&window, result);
    window_ring_stopped(&window, true);
    count_open(system);
    return run;
}

struct order_case {
    const char* title;
    order handing;
    unsigned seed;
};

const order_case orders[] = {
    {"AsCompleted", order::as_completed, 0}, {"Reversed", order::reversed, 0},
    {"Shuffled1", order::shuffled, 1},       {"Shuffled2", order::shuffled, 2},
    {"Shuffled3", order::shuffled, 3},       {"OneAtATime", order::one_at_a_time, 4},
};

class RingWindow : public testing::TestWithParam<order_case> {};

std::string contents_of(std::size_t i)
{
    return std::string(i * 37 % 301, static_cast<char>('a' + i % 26));
}

// Three windows and more of files of many lengths, the empty one among them.
std::vector<std::string> make_files(const std::string& dir, std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(std::to_string(1000 + i) + ".ICO");
        write_file(dir, names.back(), contents_of(i));
    }
    return names;
}

void expect_loaded(icon_record* const* table, const std::vector<std::string>& names,
                   std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_NE(table[i], nullptr) << i;
        EXPECT_EQ(table[i]->name, names[i]);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(table[i]->data), table[i]->length),
                  contents_of(i))
            << names[i];
    }
}

constexpr std::size_t file_count = 3 * most_files_in_flight + 17;

// Records are never freed: static tables keep them reachable, as the tool's
// own does, so that a leak checker does not report them.
icon_record* table[8][file_count];
std::size_t next_table = 0;

icon_record** fresh_table()
{
    icon_record** fresh = table[next_table++ % 8];
    std::fill(fresh, fresh + file_count, nullptr);
    return fresh;
}

// Records taken in listing order: each after the one before it in memory,
// but where a new region begins (at most once for these files).
void expect_taken_in_order(icon_record* const* table, std::size_t count)
{
    std::size_t out_of_order = 0;
    for (std::size_t i = 1; i < count; ++i)
        out_of_order += table[i] < table[i - 1] ? 1 : 0;
    EXPECT_LE(out_of_order, 1u);
}

TEST_P(RingWindow, StoresEveryFileAtItsTurn)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    fake_system system;
    icon_record** loaded = fresh_table();
    const window_run run =
        run_window(names, loaded, &system, load_backend::ring, GetParam().handing, GetParam().seed);
    EXPECT_TRUE(run.failed_name.empty());
    EXPECT_TRUE(system.opened_at_turn.empty());
    ASSERT_EQ(run.loaded, names.size());
    expect_loaded(loaded, names, names.size());
    expect_taken_in_order(loaded, names.size());
    EXPECT_EQ(system.most_open, most_files_in_flight);
    EXPECT_EQ(system.open_now, 0u);
}

// Reads that move a few bytes at a time are asked again until the file ends.
TEST_P(RingWindow, ReadsWholeThroughShortReads)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    fake_system system;
    system.read_cap = 7;
    icon_record** loaded = fresh_table();
    const window_run run =
        run_window(names, loaded, &system, load_backend::ring, GetParam().handing, GetParam().seed);
    EXPECT_TRUE(run.failed_name.empty());
    ASSERT_EQ(run.loaded, names.size());
    expect_loaded(loaded, names, names.size());
    expect_taken_in_order(loaded, names.size());
}

// A file whose step fails ahead of its turn is made again at its turn,
// never reported; a failure at the turn is the file's, and comes only
// after every file before it was loaded. Files given up before their record
// was taken hold back every later file's record until their turn, so that
// memory goes in listing order, and a record taken before a failed read is
// taken again at the turn.
TEST_P(RingWindow, MakesFailedStepsAgainAtTheirTurn)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    fake_system system;
    system.refused = {names[70], names[150]};
    system.unreadable = {names[71], names[200]};
    icon_record** loaded = fresh_table();
    const window_run run =
        run_window(names, loaded, &system, load_backend::ring, GetParam().handing, GetParam().seed);
    EXPECT_EQ(run.failed_name, names[70]);
    EXPECT_EQ(run.failure.kind, load_failure_kind::cannot_open);
    EXPECT_EQ(run.failure.error, static_cast<unsigned long>(EACCES));
    EXPECT_EQ(run.loaded, 70u);
    expect_loaded(loaded, names, 70);
    EXPECT_EQ(system.open_now, 0u);

    fake_system second_system;
    second_system.unreadable = {names[71]};
    icon_record** again = fresh_table();
    const window_run second = run_window(names, again, &second_system, load_backend::ring,
                                         GetParam().handing, GetParam().seed);
    EXPECT_EQ(second.failed_name, names[71]);
    EXPECT_EQ(second.failure.kind, load_failure_kind::read_error);
    EXPECT_EQ(second.failure.error, static_cast<unsigned long>(EIO));
    EXPECT_EQ(second.loaded, 71u);
    EXPECT_EQ(second_system.opened_at_turn, std::vector<std::string>{names[71]});

    // Refused and unreadable only ahead of their turns: each is opened again
    // at its turn, and loads.
    fake_system third_system;
    third_system.ahead_only = {names[3], names[70], names[71], names[150], names[200]};
    icon_record** third_table = fresh_table();
    const window_run third = run_window(names, third_table, &third_system, load_backend::ring,
                                        GetParam().handing, GetParam().seed);
    EXPECT_TRUE(third.failed_name.empty());
    EXPECT_EQ(third_system.opened_at_turn,
              (std::vector<std::string>{names[3], names[70], names[71], names[150], names[200]}));
    ASSERT_EQ(third.loaded, names.size());
    expect_loaded(third_table, names, names.size());
    expect_taken_in_order(third_table, names.size());
    EXPECT_EQ(third_system.open_now, 0u);
}

// Few descriptors: opens ahead that find none wait for others to close, the
// window holds no more than the system lets it, and the file at its turn
// takes back what it needs; with too few for the ring to pay, the ring is
// stopped. With none at all, the ring is asked to stop, and the first file
// then fails with the system's reason.
TEST_P(RingWindow, HoldsWhatDescriptorsAreLeft)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    for (const std::size_t limit :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{40}}) {
        SCOPED_TRACE(limit);
        fake_system system;
        system.descriptor_limit = limit;
        icon_record** loaded = fresh_table();
        const window_run run = run_window(names, loaded, &system, load_backend::ring,
                                          GetParam().handing, GetParam().seed);
        EXPECT_TRUE(run.failed_name.empty());
        ASSERT_EQ(run.loaded, names.size());
        expect_loaded(loaded, names, names.size());
        expect_taken_in_order(loaded, names.size());
        EXPECT_LE(system.most_open, limit);
        EXPECT_EQ(system.open_now, 0u);
        // The ring goes on while many files can hold a descriptor at once;
        // in order, it is stopped when fewer than fewest_files_in_flight can
        // (in other orders a file may find none while fewer hold one than
        // could, or none, and the ring's end is a matter of timing).
        if (limit >= 2 * fewest_files_in_flight) {
            EXPECT_EQ(run.ring_stops, 0);
        } else if (limit < fewest_files_in_flight && GetParam().handing == order::as_completed) {
            EXPECT_GT(run.ring_stops, 0);
        }
    }
    fake_system none;
    none.descriptor_limit = 0;
    const window_run run = run_window(names, fresh_table(), &none, load_backend::ring,
                                      GetParam().handing, GetParam().seed);
    EXPECT_EQ(run.ring_stops, 1);
    EXPECT_EQ(run.failed_name, names[0]);
    EXPECT_EQ(run.failure.kind, load_failure_kind::cannot_open);
    EXPECT_EQ(run.failure.error, static_cast<unsigned long>(EMFILE));
}

INSTANTIATE_TEST_SUITE_P(Orders, RingWindow, testing::ValuesIn(orders), case_title<order_case>);

// The ring stops with files at every step: the window closes what they
// hold, keeps what was loaded whole, and loads every other file with the
// plain calls, each at its turn.
TEST(RingWindowStopped, ClosesWhatItHoldsAndLoadsTheRestAtTheirTurns)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, 8);
    working_dir cwd(dir.path);
    fake_system system;
    window_start(&window, load_backend::ring);
    for (const std::string& name : names)
        window_list(&window, name.c_str());
    std::vector<step_request> requests(most_files_in_flight);
    // Each round makes one more step of every file: the files stand at
    // several steps when the ring stops.
    for (int round = 0; round < 3; ++round) {
        const std::size_t asked = window_requests(&window, requests.data());
        for (std::size_t i = 0; i < asked; ++i)
            if (requests[i].slot % 3 != static_cast<unsigned>(round))
                window_complete(&window, make_step(&system, requests[i]));
    }
    count_open(&system);
    EXPECT_GT(system.open_now, 0u);
    window_ring_stopped(&window, true);
    EXPECT_EQ(window_backend(window), load_backend::plain);
    icon_record* loaded[8] = {};
    std::size_t turns = 0;
    for (int round = 0; round < 100 && turns < names.size(); ++round) {
        load_failure failure;
        const turn_outcome turn = window_take_turn(&window, loaded, &failure);
        ASSERT_NE(turn, turn_outcome::failed);
        if (turn == turn_outcome::loaded) {
            ++turns;
            continue;
        }
        const std::size_t asked = window_requests(&window, requests.data());
        for (std::size_t i = 0; i < asked; ++i) {
            EXPECT_TRUE(requests[i].at_turn);
            window_complete(&window, make_step(&system, requests[i]));
        }
    }
    ASSERT_EQ(turns, names.size());
    expect_loaded(loaded, names, names.size());
    count_open(&system);
    EXPECT_EQ(system.open_now, 0u);
}

// With the plain calls every file is opened at its turn while the files are
// in memory, and asked whether it is, one in files_per_probe of those not
// empty; once one is not, the next most_open_ahead files are opened ahead
// of their turns, and each is opened once.
TEST(PlainWindow, OpensAheadOnlyOnceTheFilesAreFoundCold)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    for (const bool cold : {false, true}) {
        SCOPED_TRACE(cold ? "cold" : "warm");
        fake_system system;
        system.cold = cold;
        icon_record** loaded = fresh_table();
        const window_run run =
            run_window(names, loaded, &system, load_backend::plain, order::as_completed, 0);
        EXPECT_TRUE(run.failed_name.empty());
        ASSERT_EQ(run.loaded, names.size());
        expect_loaded(loaded, names, names.size());
        expect_taken_in_order(loaded, names.size());
        EXPECT_EQ(system.open_now, 0u);
        if (cold) {
            // The first file is empty and never asked; the second is, and
            // is opened at its turn; every later one ahead of its turn.
            EXPECT_EQ(system.probes, 1u);
            EXPECT_EQ(system.opened_at_turn, (std::vector<std::string>{names[0], names[1]}));
            EXPECT_EQ(system.most_open, 1 + most_open_ahead);
        } else {
            const std::size_t not_empty = file_count - (file_count + 300) / 301;
            EXPECT_EQ(system.probes, (not_empty + files_per_probe - 1) / files_per_probe);
            EXPECT_EQ(system.opened_at_turn, names);
            EXPECT_EQ(system.most_open, 1u);
        }
    }
}

// Opened ahead of their turns, files whose steps fail there are opened
// again at their turns, and no file after one is opened ahead of its turn
// until that one has loaded at its own; a file refused at its turn ends the
// run there.
TEST(PlainWindow, MakesFailedStepsAgainAtTheirTurn)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    fake_system system;
    system.cold = true;
    system.ahead_only = {names[3], names[4], names[71]};
    system.refused = {names[90]};
    const window_run run =
        run_window(names, fresh_table(), &system, load_backend::plain, order::as_completed, 0);
    EXPECT_EQ(run.failed_name, names[90]);
    EXPECT_EQ(run.failure.kind, load_failure_kind::cannot_open);
    EXPECT_EQ(run.loaded, 90u);
    // The first two; those refused ahead, and the file after each, not
    // opened ahead until the refused one had loaded. Not the one whose read
    // fails ahead (4), since nothing is read ahead with the plain calls; and
    // not the one refused at its turn too.
    EXPECT_EQ(system.opened_at_turn, (std::vector<std::string>{names[0], names[1], names[3],
                                                               names[4], names[71], names[72]}));
    EXPECT_EQ(system.open_now, 0u);
}

// Under few descriptors the plain window opens ahead only what is left
// after the file at its turn, whose open takes back a descriptor held ahead
// when it finds none.
TEST(PlainWindow, HoldsWhatDescriptorsAreLeft)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    for (const std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        SCOPED_TRACE(limit);
        fake_system system;
        system.cold = true;
        system.descriptor_limit = limit;
        icon_record** loaded = fresh_table();
        const window_run run =
            run_window(names, loaded, &system, load_backend::plain, order::as_completed, 0);
        EXPECT_TRUE(run.failed_name.empty());
        ASSERT_EQ(run.loaded, names.size());
        expect_loaded(loaded, names, names.size());
        EXPECT_LE(system.most_open, limit);
        EXPECT_EQ(system.open_now, 0u);
    }
}

// --- The plain steps on real files ---

struct plain_case {
    const char* title;
    const char* prepare; // shell command run in a fresh directory first
    const char* name;
    load_failure_kind kind;
    int error; // errno, or 0
};

class PlainSteps : public testing::TestWithParam<plain_case> {};

// Loads one file with the plain calls, as a pass without the ring does.
window_run load_plainly(const char* name, icon_record** table)
{
    window_start(&window, load_backend::plain);
    window_list(&window, name);
    std::vector<step_request> requests(most_files_in_flight);
    window_run run;
    for (int round = 0; round < 100; ++round) {
        load_failure failure;
        const turn_outcome turn = window_take_turn(&window, table, &failure);
        if (turn == turn_outcome::loaded) {
            run.loaded = 1;
            break;
        }
        if (turn == turn_outcome::failed) {
            run.failed_name = window_turn_name(window);
            run.failure = failure;
            break;
        }
        const std::size_t asked = window_requests(&window, requests.data());
        for (std::size_t i = 0; i < asked; ++i)
            window_complete(&window, make_plain_step(requests[i]));
    }
    return run;
}

// Names that were listed as regular files but are something else, or
// nothing, by the time they are opened; and one that is what it was.
TEST_P(PlainSteps, TellWhatANameHolds)
{
    const plain_case& c = GetParam();
    temp_dir dir;
    ASSERT_EQ(run_shell_in(dir.path, c.prepare), 0);
    working_dir cwd(dir.path);
    static icon_record* loaded[1];
    const window_run run = load_plainly(c.name, loaded);
    if (c.kind == load_failure_kind::none) {
        ASSERT_EQ(run.loaded, 1u);
        EXPECT_STREQ(loaded[0]->name, c.name);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded[0]->data), loaded[0]->length),
                  std::string("\0\r\n\x1a\xff", 5));
        return;
    }
    EXPECT_EQ(run.failed_name, c.name);
    EXPECT_EQ(run.failure.kind, c.kind);
    EXPECT_EQ(run.failure.error, static_cast<unsigned long>(c.error));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlainSteps,
    testing::Values(
        plain_case{"RegularFile", "printf '\\000\\r\\n\\032\\377' >B.ICO", "B.ICO",
                   load_failure_kind::none, 0},
        plain_case{"Vanished", "true", "GONE.ICO", load_failure_kind::cannot_open, ENOENT},
        // Opened without waiting for a writer, then found to be no file.
        plain_case{"Fifo", "mkfifo P.ICO", "P.ICO", load_failure_kind::not_regular, 0},
        plain_case{"LinkToRegularFile", "printf icon >real && ln -s real L.ICO", "L.ICO",
                   load_failure_kind::not_regular, ELOOP},
        plain_case{"Directory", "mkdir D.ICO", "D.ICO", load_failure_kind::not_regular, 0}),
    case_title<plain_case>);

// --- The read loop's arithmetic ---

// At the sizes no test file reaches: no read asks for more than
// largest_icon_read, and a read that moves all it asked and ends exactly at
// the length is followed by one more, which shows growth.
TEST(ReadProgress, CapsEachReadAndAsksPastALengthReachedByAFullRead)
{
    const std::size_t huge = std::size_t{4} << 30;
    read_progress progress{huge + 1};
    EXPECT_EQ(next_read_size(progress), largest_icon_read);

    read_progress capped{largest_icon_read};
    EXPECT_EQ(next_read_size(capped), largest_icon_read);
    EXPECT_EQ(after_read(&capped, largest_icon_read, largest_icon_read), read_outcome::more);
    EXPECT_EQ(next_read_size(capped), 1u);
    EXPECT_EQ(after_read(&capped, 1, 1), read_outcome::grew);

    read_progress ended{largest_icon_read};
    EXPECT_EQ(after_read(&ended, largest_icon_read, largest_icon_read), read_outcome::more);
    EXPECT_EQ(after_read(&ended, 1, 0), read_outcome::whole);

    read_progress short_at_end{10};
    EXPECT_EQ(after_read(&short_at_end, 11, 10), read_outcome::whole);
    read_progress short_before{10};
    EXPECT_EQ(after_read(&short_before, 11, 4), read_outcome::more);
    EXPECT_EQ(after_read(&short_before, 7, 0), read_outcome::shrank);
}

// --- The error policy, on a clock of the test's own ---

TEST(ErrorPolicy, InterruptedCallsAreMadeAgainAHundredTimesInARow)
{
    for (const bool may_wait : {true, false}) {
        call_tries tries;
        for (int call = 1; call <= most_interrupted_calls; ++call)
            EXPECT_EQ(after_failed_call(call_trouble::interrupted, &tries, may_wait, 0),
                      call_verdict::again)
                << call;
        EXPECT_EQ(after_failed_call(call_trouble::interrupted, &tries, may_wait, 0),
                  call_verdict::give_up);
    }
    // A wait between them starts the count again.
    call_tries tries;
    for (int call = 1; call < most_interrupted_calls; ++call)
        after_failed_call(call_trouble::interrupted, &tries, true, 0);
    EXPECT_EQ(after_failed_call(call_trouble::would_wait, &tries, true, 0),
              call_verdict::again_after_pause);
    EXPECT_EQ(after_failed_call(call_trouble::interrupted, &tries, true, 0), call_verdict::again);
}

TEST(ErrorPolicy, WaitsEndByTheDeadlineOfTheFirstWait)
{
    call_tries tries;
    const std::uint64_t start = 123456;
    EXPECT_EQ(after_failed_call(call_trouble::would_wait, &tries, true, start),
              call_verdict::again_after_pause);
    // However many pauses there were, and however long each took: only the
    // clock decides.
    EXPECT_EQ(after_failed_call(call_trouble::would_wait, &tries, true, start + 4000),
              call_verdict::again_after_pause);
    EXPECT_EQ(after_failed_call(call_trouble::would_wait, &tries, true,
                                start + longest_wait_ms - wait_pause_ms),
              call_verdict::again_after_pause);
    EXPECT_EQ(after_failed_call(call_trouble::would_wait, &tries, true,
                                start + longest_wait_ms - wait_pause_ms + 1),
              call_verdict::give_up);
}

TEST(ErrorPolicy, OnlyCallsThatMayWaitWaitAndOtherErrorsDecide)
{
    call_tries ahead;
    EXPECT_EQ(after_failed_call(call_trouble::would_wait, &ahead, false, 0), call_verdict::give_up);
    call_tries other;
    EXPECT_EQ(after_failed_call(call_trouble::other, &other, true, 0), call_verdict::give_up);
}

} // namespace
