// The window of files in flight, fed by a system of the test's own that
// makes each step as it is asked for and hands the completions back in any
// order: in order, reversed, shuffled, one at a time. Whatever the order,
// every file is stored at its own slot, and the first failure in listing
// order is the one the window reports.
#include "load_ring.h"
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
    // Steps fail for these in the window only: opens of odd-numbered ones
    // with EACCES, reads of even-numbered ones with EIO.
    std::set<std::string> ring_only;
    std::size_t open_now = 0;
    std::size_t most_open = 0;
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

ring_result make_step(fake_system* system, const ring_request& request)
{
    ring_result result;
    result.slot = request.slot;
    result.step = request.step;
    const int descriptor = static_cast<int>(request.handle);
    switch (request.step) {
    case ring_step::open: {
        count_open(system);
        if (system->open_now >= system->descriptor_limit) {
            result.failed = true;
            result.out_of_handles = true;
            result.error = EMFILE;
            break;
        }
        if (system->refused.count(request.name) != 0 ||
            (system->ring_only.count(request.name) != 0 && request.name[3] % 2 == 1)) {
            result.failed = true;
            result.error = EACCES;
            break;
        }
        const int opened = open(request.name, O_RDONLY | O_CLOEXEC);
        EXPECT_GE(opened, 0);
        result.handle = opened;
        system->names_by_descriptor.at(static_cast<std::size_t>(opened)) = request.name;
        system->most_open = std::max(system->most_open, ++system->open_now);
        break;
    }
    case ring_step::check: {
        struct stat st;
        EXPECT_EQ(fstat(descriptor, &st), 0);
        result.length = st.st_size;
        result.not_regular = !S_ISREG(st.st_mode);
        break;
    }
    case ring_step::read: {
        const std::string& name = system->names_by_descriptor.at(request.handle);
        if (system->unreadable.count(name) != 0 ||
            (system->ring_only.count(name) != 0 && name[3] % 2 == 0)) {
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
    case ring_step::close:
        EXPECT_EQ(close(descriptor), 0);
        system->names_by_descriptor.at(request.handle).clear();
        --system->open_now;
        break;
    }
    return result;
}

struct window_run {
    std::size_t loaded = 0;            // files stored, in turn
    std::vector<std::size_t> given_up; // files the window left to their turn
    std::string failed_name;           // the first file the plain way cannot load
};

// Loads the names through a window, the completions handed back in the
// given order (shuffled ones by seed).
window_run run_window(const std::vector<std::string>& names, icon_record** table,
                      fake_system* system, order handing, unsigned seed)
{
    std::mt19937 random(seed);
    ring_window window;
    std::vector<ring_result> pending;
    std::vector<ring_request> requests(most_files_in_flight);
    window_run run;
    // Far more rounds than any order needs: a window that stalls fails here.
    for (std::size_t round = 0; round < 100 * names.size() + 1000; ++round) {
        icon_record* spare = nullptr;
        icon_file_handle opened = no_icon_file;
        ring_turn turn;
        while ((turn = ring_take_turn(&window, table, &spare, &opened)) != ring_turn::waiting) {
            if (turn == ring_turn::loaded)
                continue;
            EXPECT_EQ(turn, ring_turn::given_up) << "no test file is past largest_file_in_flight";
            // Given up: loaded the plain way now, where the test's system
            // is not asked; a file it refuses or cannot read ends the run.
            const std::size_t file = window.turn - 1;
            run.given_up.push_back(file);
            if (system->refused.count(names[file]) != 0 ||
                system->unreadable.count(names[file]) != 0) {
                run.failed_name = names[file];
                break;
            }
            std::size_t count = file;
            load_icon(table, names[file].c_str(), open_icon_file(names[file].c_str()), spare,
                      &count);
            spare = nullptr;
        }
        if (!run.failed_name.empty())
            break;
        while (window.listed < names.size() && window.listed - window.turn < most_files_in_flight)
            ring_list_name(&window, names[window.listed].c_str());
        if (window.turn == names.size())
            break;
        const std::size_t asked = ring_requests(&window, requests.data());
        for (std::size_t i = 0; i < asked; ++i)
            pending.push_back(make_step(system, requests[i]));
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
            ring_complete(&window, pending[i]);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(handed));
    }
    run.loaded = window.turn - (run.failed_name.empty() ? 0 : 1);
    // What is still in flight completes, and the window gives every file
    // up, so that no descriptor is left open.
    for (const ring_result& result : pending)
        ring_complete(&window, result);
    std::vector<ring_request> rest(most_files_in_flight);
    const std::size_t asked = ring_requests(&window, rest.data());
    for (std::size_t i = 0; i < asked; ++i)
        if (rest[i].step == ring_step::close)
            ring_complete(&window, make_step(system, rest[i]));
    ring_abandon(&window, true);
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

// Three windows and more of files of many lengths, the empty one among them.
std::vector<std::string> make_files(const std::string& dir, std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(std::to_string(1000 + i) + ".ICO");
        write_file(dir, names.back(), std::string(i * 37 % 301, static_cast<char>('a' + i % 26)));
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
                  std::string(i * 37 % 301, static_cast<char>('a' + i % 26)))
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
    const window_run run = run_window(names, loaded, &system, GetParam().handing, GetParam().seed);
    EXPECT_TRUE(run.failed_name.empty());
    EXPECT_TRUE(run.given_up.empty());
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
    const window_run run = run_window(names, loaded, &system, GetParam().handing, GetParam().seed);
    EXPECT_TRUE(run.failed_name.empty());
    ASSERT_EQ(run.loaded, names.size());
    expect_loaded(loaded, names, names.size());
    expect_taken_in_order(loaded, names.size());
}

// A file whose step fails is given up, never reported: its turn loads it the
// plain way. Files given up before their record was taken hold back every
// later file's record until their turn, so that memory goes in listing order.
TEST_P(RingWindow, GivesUpFailedStepsToTheirTurn)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    fake_system system;
    system.refused = {names[70], names[150]};
    system.unreadable = {names[71], names[200]};
    icon_record** loaded = fresh_table();
    const window_run run = run_window(names, loaded, &system, GetParam().handing, GetParam().seed);
    EXPECT_EQ(run.failed_name, names[70]);
    EXPECT_EQ(run.loaded, 70u);
    EXPECT_EQ(run.given_up, std::vector<std::size_t>{70});
    expect_loaded(loaded, names, 70);
    EXPECT_EQ(system.open_now, 0u);

    // Refused and unreadable only by the window's system: each is given up,
    // and its turn loads it.
    fake_system second_system;
    second_system.ring_only = {names[3], names[70], names[71], names[150], names[200]};
    icon_record** again = fresh_table();
    const window_run second =
        run_window(names, again, &second_system, GetParam().handing, GetParam().seed);
    EXPECT_TRUE(second.failed_name.empty());
    EXPECT_EQ(second.given_up, (std::vector<std::size_t>{3, 70, 71, 150, 200}));
    ASSERT_EQ(second.loaded, names.size());
    expect_loaded(again, names, names.size());
    expect_taken_in_order(again, names.size());
    EXPECT_EQ(second_system.open_now, 0u);
}

// Few descriptors: opens that find none wait for others to close, and the
// window holds no more than the system lets it. With none at all, every
// file is given up to its turn.
TEST_P(RingWindow, HoldsWhatDescriptorsAreLeft)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
        SCOPED_TRACE(limit);
        fake_system system;
        system.descriptor_limit = limit;
        icon_record** loaded = fresh_table();
        const window_run run =
            run_window(names, loaded, &system, GetParam().handing, GetParam().seed);
        EXPECT_TRUE(run.failed_name.empty());
        ASSERT_EQ(run.loaded, names.size());
        expect_loaded(loaded, names, names.size());
        expect_taken_in_order(loaded, names.size());
        EXPECT_LE(system.most_open, limit);
        // With some, a file whose open found none after the others had
        // closed theirs is given up too: its turn opens it. In order, the
        // others still hold theirs when it finds none, and it waits.
        if (limit == 0) {
            EXPECT_EQ(run.given_up.size(), names.size());
        } else if (GetParam().handing == order::as_completed) {
            EXPECT_TRUE(run.given_up.empty());
        }
        EXPECT_EQ(system.open_now, 0u);
    }
}

// The ring stops with files at every step: the window closes what they
// hold, keeps what was loaded whole, and gives every other file up.
TEST(RingWindowAbandoned, ClosesWhatItHoldsAndGivesUpTheRest)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, 8);
    working_dir cwd(dir.path);
    fake_system system;
    ring_window window;
    for (const std::string& name : names)
        ring_list_name(&window, name.c_str());
    std::vector<ring_request> requests(most_files_in_flight);
    // Each round makes one more step of every file: after k rounds, file k
    // and later are one step further than the round before left them.
    for (int round = 0; round < 3; ++round) {
        const std::size_t asked = ring_requests(&window, requests.data());
        for (std::size_t i = 0; i < asked; ++i)
            ring_complete(&window, make_step(&system, requests[i]));
    }
    ring_abandon(&window, true);
    icon_record* table[8] = {};
    for (std::size_t file = 0; file < names.size(); ++file) {
        icon_record* spare = nullptr;
        icon_file_handle handed = no_icon_file;
        const ring_turn turn = ring_take_turn(&window, table, &spare, &handed);
        EXPECT_TRUE(turn == ring_turn::loaded || turn == ring_turn::given_up) << file;
    }
    EXPECT_EQ(ring_take_turn(&window, table, nullptr, nullptr), ring_turn::waiting);
    for (std::size_t descriptor = 0; descriptor < system.names_by_descriptor.size(); ++descriptor)
        if (!system.names_by_descriptor[descriptor].empty()) {
            EXPECT_LT(fcntl(static_cast<int>(descriptor), F_GETFD), 0) << descriptor;
        }
}

INSTANTIATE_TEST_SUITE_P(Orders, RingWindow, testing::ValuesIn(orders), case_title<order_case>);

} // namespace
