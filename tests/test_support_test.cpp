// The harness itself: a child's limits hold, and nothing the child started
// outlives its case, whether the child ends or is killed at its limit.
#include "test_support_posix.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Whether process pid has gone, or is only waiting to be reaped, within a
// few seconds: a killed process's end is not instant.
bool gone(pid_t pid)
{
    for (int tries = 0; tries < 300; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string fields;
        if (!std::getline(stat, fields))
            return true;
        const std::size_t state = fields.rfind(')');
        if (state != std::string::npos && state + 2 < fields.size() && fields[state + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Starts a process that waits for ever, as a fault's shell loop can, and
// says its number in the file "waiter".
void start_waiter()
{
    const pid_t waiter = fork();
    if (waiter == 0) {
        for (;;)
            pause();
    }
    std::ofstream("waiter") << waiter << "\n";
}

pid_t waiter_in(const std::string& dir)
{
    pid_t waiter = 0;
    std::ifstream(dir + "/waiter") >> waiter;
    return waiter;
}

child_result limited;
std::string limited_dir;

TEST(Harness, ChildKilledAtItsLimitLeavesNothingRunning)
{
    temp_dir dir;
    limited_dir = dir.path;
    child_options options;
    options.time_limit = 1;
    EXPECT_NONFATAL_FAILURE(limited = run_in_child(limited_dir, options,
                                                   [] {
                                                       start_waiter();
                                                       for (;;)
                                                           pause();
                                                       return 0;
                                                   }),
                            "was killed");
    EXPECT_TRUE(limited.timed_out);
    EXPECT_EQ(limited.status, 128 + SIGKILL);
    const pid_t waiter = waiter_in(dir.path);
    ASSERT_GT(waiter, 0);
    EXPECT_TRUE(gone(waiter)) << "the child's own child " << waiter << " still runs";
}

TEST(Harness, ChildThatEndsLeavesNothingRunning)
{
    temp_dir dir;
    const child_result ended = run_in_child(dir.path, {}, [] {
        start_waiter();
        return 3;
    });
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.status, 3);
    const pid_t waiter = waiter_in(dir.path);
    ASSERT_GT(waiter, 0);
    EXPECT_TRUE(gone(waiter)) << "the child's own child " << waiter << " still runs";
}

} // namespace
