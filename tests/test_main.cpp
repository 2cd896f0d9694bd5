// The test programs' main: GoogleTest with every case under the watchdog.
#include "test_watchdog.h"

#include <gtest/gtest.h>

#include <string>
#if defined(_WIN32)
#include <windows.h>
#endif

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

#if defined(_WIN32)
[[noreturn]] void hold_output_open()
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
    for (;;)
        Sleep(INFINITE);
}
#endif

} // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // The child of WindowsHarness.ChildThatKeepsItsOutputOpenIsEndedAtItsLimit:
    // a line, then its output held open without end.
    if (argc == 2 && std::string(argv[1]) == "--hold-output-open")
        hold_output_open();
#endif
    testing::InitGoogleTest(&argc, argv);
    limit_file_size();
    testing::UnitTest::GetInstance()->listeners().Append(new watchdog_listener);
    return RUN_ALL_TESTS();
}
