// Standard output and standard error on a Windows console, through the
// record of what WriteConsoleW would be given (output_win32.h): wine gives
// no real console. Both streams reach a console as UTF-16, whatever its code
// page, with names escaped as for a terminal; into a pipe or a file
// standard error stays UTF-8 with CR LF (WindowsEndToEnd).
#include "output.h"
#include "output_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The seam on for one case, and off again after it whatever happens.
struct recorded_console {
    recorded_console()
    {
        console_record = {};
        console_record.active = true;
        open_output();
    }
    ~recorded_console()
    {
        flush_output();
        console_record = {};
        open_output();
    }
};

struct console_case {
    const char* title;
    const char* text; // UTF-8
    std::u16string shown;
};

// What write_error gives a console: each line's text as UTF-16, and CR LF.
TEST(WindowsConsole, ReasonsReachTheConsoleAsUtf16)
{
    const console_case cases[] = {
        {"ASCII", "icomatch: cannot open B.ICO: Access denied.\n",
         u"icomatch: cannot open B.ICO: Access denied.\r\n"},
        // A name beyond ASCII, and the system's words in the user's language.
        {"NameAndReasonBeyondAscii",
         "icomatch: cannot open \xc3\x89t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80.ICO: "
         "Acc\xc3\xa8s refus\xc3\xa9.\n",
         u"icomatch: cannot open \u00c9t\u00e9 \u65e5\U0001F600.ICO: Acc\u00e8s refus\u00e9.\r\n"},
        {"TwoLines", "a\xc3\xa9\nb\n", u"a\u00e9\r\nb\r\n"},
    };
    for (const console_case& c : cases) {
        SCOPED_TRACE(c.title);
        const recorded_console console;
        write_error(c.text);
        EXPECT_EQ(console_record.err, c.shown);
        EXPECT_EQ(console_record.out, u"");
    }
}

// Standard output's names on the same console: escaped where a terminal
// would act on them, letters beyond ASCII as they are.
TEST(WindowsConsole, NamesReachTheConsoleEscapedAsUtf16)
{
    const recorded_console console;
    output_text("Cannot open ");
    output_name("\xc3\x89t\xc3\xa9\x1b[2J\xe6\x97\xa5.ICO");
    output_text("\n");
    flush_output();
    EXPECT_EQ(console_record.out, u"Cannot open \u00c9t\u00e9\\e[2J\u65e5.ICO\r\n");
    EXPECT_EQ(console_record.err, u"");
}

} // namespace
