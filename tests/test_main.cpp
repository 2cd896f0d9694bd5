// The test programs' main: GoogleTest with every case under the watchdog.
#include "test_watchdog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// GoogleTest reports the start and end of each case only to a listener.
class watchdog_listener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override
    {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        arm_watchdog(name.c_str(), case_time_limit());
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        disarm_watchdog();
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    limit_file_size();
    testing::UnitTest::GetInstance()->listeners().Append(new watchdog_listener);
    return RUN_ALL_TESTS();
}
