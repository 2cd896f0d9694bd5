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
    std::size_t open_now = 0;
    std::size_t most_open = 0;
    std::vector<std::string> names_by_descriptor = std::vector<std::string>(4096);
};

ring_result make_step(fake_system* system, const ring_request& request)
{
    ring_result result;
    result.slot = request.slot;
    result.step = request.step;
    const int descriptor = static_cast<int>(request.handle);
    switch (request.step) {
    case ring_step::open: {
        if (system->open_now >= system->descriptor_limit) {
            result.failed = true;
            result.out_of_handles = true;
            result.error = EMFILE;
            break;
        }
        if (system->refused.count(request.name) != 0) {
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
        if (system->unreadable.count(system->names_by_descriptor.at(request.handle)) != 0) {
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
        --system->open_now;
        break;
    }
    return result;
}

struct window_run {
    std::size_t loaded = 0; // files stored, in turn
    bool failed = false;
    load_failure failure;
    std::string failed_name;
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
        load_failure failure;
        const char* name = nullptr;
        ring_turn turn;
        while ((turn = ring_take_turn(&window, table, &failure, &name)) == ring_turn::loaded) {
        }
        if (turn == ring_turn::failed) {
            run.failed = true;
            run.failure = failure;
            run.failed_name = name;
            break;
        }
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
    run.loaded = window.turn;
    // What is still in flight is made, so that no descriptor is left open.
    for (const ring_result& result : pending)
        if (result.step == ring_step::open && !result.failed)
            close(static_cast<int>(result.handle));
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

TEST_P(RingWindow, StoresEveryFileAtItsTurn)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    fake_system system;
    icon_record** loaded = fresh_table();
    const window_run run = run_window(names, loaded, &system, GetParam().handing, GetParam().seed);
    EXPECT_FALSE(run.failed);
    ASSERT_EQ(run.loaded, names.size());
    expect_loaded(loaded, names, names.size());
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
    EXPECT_FALSE(run.failed);
    ASSERT_EQ(run.loaded, names.size());
    expect_loaded(loaded, names, names.size());
}

// The first failure in listing order ends the load at its turn, with every
// file before it stored; failures of later files, seen first or not, are
// never reported.
TEST_P(RingWindow, FirstFailureInListingOrderAtItsTurn)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    fake_system system;
    system.refused = {names[70], names[150]};
    system.unreadable = {names[71], names[200]};
    icon_record** loaded = fresh_table();
    const window_run run = run_window(names, loaded, &system, GetParam().handing, GetParam().seed);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.failed_name, names[70]);
    EXPECT_EQ(run.failure.kind, load_failure_kind::cannot_open);
    EXPECT_EQ(run.failure.error, static_cast<unsigned long>(EACCES));
    EXPECT_EQ(run.loaded, 70u);
    expect_loaded(loaded, names, 70);

    system.refused = {names[150]};
    icon_record** again = fresh_table();
    const window_run second =
        run_window(names, again, &system, GetParam().handing, GetParam().seed);
    ASSERT_TRUE(second.failed);
    EXPECT_EQ(second.failed_name, names[71]);
    EXPECT_EQ(second.failure.kind, load_failure_kind::read_error);
    EXPECT_EQ(second.loaded, 71u);
}

// Few descriptors: opens that find none wait for others to close, and the
// window holds no more than the system lets it.
TEST_P(RingWindow, HoldsWhatDescriptorsAreLeft)
{
    temp_dir dir;
    const std::vector<std::string> names = make_files(dir.path, file_count);
    working_dir cwd(dir.path);
    for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
        SCOPED_TRACE(limit);
        fake_system system;
        system.descriptor_limit = limit;
        icon_record** loaded = fresh_table();
        const window_run run =
            run_window(names, loaded, &system, GetParam().handing, GetParam().seed);
        EXPECT_FALSE(run.failed);
        ASSERT_EQ(run.loaded, names.size());
        expect_loaded(loaded, names, names.size());
        EXPECT_LE(system.most_open, limit);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, RingWindow, testing::ValuesIn(orders), case_title<order_case>);

} // namespace
