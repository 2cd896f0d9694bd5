/*
 * Reads the per-case time limit from ICOMATCH_TEST_TIME_LIMIT and falls back to 50 seconds.
 */
#include "test_watchdog.h"

#include <cstdlib>
#include <string>

unsigned case_time_limit()
{
    const char* text = std::getenv("ICOMATCH_TEST_TIME_LIMIT");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(text, &end, 10);
        // Trailing text, 0, and values that wrap, such as "-1", all fall through to 50.
        if (*end == '\0' && seconds >= 1 && seconds <= 86400)
            return static_cast<unsigned>(seconds);
    }
    return 50;
}
