/*
 * Runs a detached thread that keeps the watchdog on Windows, started by the first arm_watchdog.
 * The thread holds the mutex except while it waits on changed. Arming and disarming update the
 * shared state and notify the thread, and it rechecks armed and deadline on every wakeup. Once a
 * deadline passes while armed, it prints the case's name and ends the program with _Exit(1).
 */
#include "test_watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A thread of the test program watches the clock: Windows has no alarm
// signal. It lives until the program ends.
struct watch_state {
    std::mutex guard;
    std::condition_variable changed;
    bool started = false;
    bool armed = false;
    std::string name;
    unsigned seconds = 0;
    std::chrono::steady_clock::time_point deadline;
};

// Never destroyed: the thread still waits on it while the program exits.
watch_state& watch()
{
    // The state is allocated on the heap and never freed, so exit destroys no mutex the detached
    // thread may still wait on.
    static watch_state* const state = new watch_state;
    return *state;
}

void keep_watch()
{
    watch_state& state = watch();
    std::unique_lock<std::mutex> lock(state.guard);
    for (;;) {
        if (!state.armed) {
            state.changed.wait(lock);
            continue;
        }
        // Each wakeup is checked again against armed and the deadline, so a spurious wakeup or a
        // deadline replaced by a new arm changes nothing.
        if (std::chrono::steady_clock::now() < state.deadline) {
            state.changed.wait_until(lock, state.deadline);
            continue;
        }
        std::fprintf(stderr, "\n[ WATCHDOG ] %s ran longer than %u s; the test program ends here\n",
                     state.name.c_str(), state.seconds);
        std::fflush(stderr);
        // _Exit skips destructors and atexit handlers, which could block behind the running case.
        std::_Exit(1);
    }
}

} // namespace

// Does nothing: Windows has no bound on file size to set.
void limit_file_size() {}

void arm_watchdog(const char* name, unsigned seconds)
{
    watch_state& state = watch();
    const std::lock_guard<std::mutex> lock(state.guard);
    state.armed = true;
    state.name = name;
    state.seconds = seconds;
    state.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (!state.started) {
        std::thread(keep_watch).detach();
        state.started = true;
    }
    state.changed.notify_all();
}

void disarm_watchdog()
{
    watch_state& state = watch();
    const std::lock_guard<std::mutex> lock(state.guard);
    state.armed = false;
    state.changed.notify_all();
}
