// The real binary with a pseudo-terminal as its standard output: names that a
// terminal would act on are shown escaped there, and written byte for byte
// through a pipe.
#include "output.h"
#include "terminal_escape.h"
#include "test_cases.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/stat.h>

namespace {

using test_cases::PrintTo;

child_options on_terminal(bool ordinary_user = false)
{
    child_options options;
    options.output = child_output::terminal;
    options.ordinary_user = ordinary_user;
    return options;
}

struct name_case {
    const char* title;
    std::string raw;   // part of both names, "a" RAW ".ico" and "b" RAW ".ico"
    std::string shown; // that part as a terminal shows it
};

class Terminal : public testing::TestWithParam<name_case> {};

const std::string header = "Loading 2 icons; please wait...\nComparing icons...\n";

// Two identical files named with the case's bytes: their match line, on a
// terminal and through a pipe.
TEST_P(Terminal, ShowsNamesEscapedThereAndRawElsewhere)
{
    const name_case& c = GetParam();
    temp_dir dir;
    write_file(dir.path, "a" + c.raw + ".ico", "icon");
    write_file(dir.path, "b" + c.raw + ".ico", "icon");

    const child_result shown = run_icomatch_in(dir.path, on_terminal());
    EXPECT_TRUE(
        same_lines(shown.out, header + "a" + c.shown + ".ico matches b" + c.shown + ".ico\n"));
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
    for (const char byte : shown.out)
        EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f))
            << "byte " << int{static_cast<unsigned char>(byte)} << " reached the terminal";

    const child_result piped = run_icomatch_in(dir.path);
    EXPECT_TRUE(same_lines(piped.out, header + "a" + c.raw + ".ico matches b" + c.raw + ".ico\n"));
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    HostileNames, Terminal,
    testing::Values(name_case{"TitleSequence", "\x1b]0;owned\a", "\\e]0;owned\\a"},
                    name_case{"ColourSequence", "\x1b[31mred", "\\e[31mred"},
                    name_case{"LineEnds", "\r\nx\tz", "\\r\\nx\\tz"},
                    name_case{"OnlyControlBytes", "\x01\x02\x1b\x7f", "\\x01\\x02\\e\\x7f"},
                    name_case{"RawC1",
                              "\x9b"
                              "2J",
                              "\\x9b2J"},
                    name_case{"EncodedC1",
                              "\xc2\x9b"
                              "2J",
                              "\\xc2\\x9b2J"},
                    name_case{"LastEncodedC1", "\xc2\x9f", "\\xc2\\x9f"},
                    name_case{"InvalidUtf8", "\xff\xe6\x97", "\\xff\\xe6\\x97"},
                    name_case{"ValidUtf8", "\xc3\xa9t\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80",
                              "\xc3\xa9t\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
                    name_case{"Backslash", "\\x1b", "\\\\x1b"}),
    case_title<name_case>);

// A message that names a file follows the same rule.
TEST(TerminalMessages, CannotOpenShowsTheNameEscaped)
{
    temp_dir dir;
    const std::string name = "\x1b[2Jgone.ico";
    write_file(dir.path, name, "icon");
    ASSERT_EQ(chmod((dir.path + "/" + name).c_str(), 0), 0);
    const child_result shown = run_icomatch_in(dir.path, on_terminal(true));
    EXPECT_TRUE(
        same_lines(shown.out, "Loading 1 icons; please wait...\nCannot open \\e[2Jgone.ico\n"));
    EXPECT_EQ(shown.err, "icomatch: cannot open \\e[2Jgone.ico: Permission denied\n");
    EXPECT_EQ(shown.status, 99);
}

// On a terminal, where standard output and standard error meet, each reason
// comes on the line after the message it explains, never before it nor
// inside another line.
TEST(TerminalMessages, ReasonFollowsItsMessage)
{
    struct reason_case {
        const char* title;
        bool unreadable_file;
        int working_dir_mode;
        std::string shown;
        int status;
    };
    const reason_case cases[] = {
        {"a file that cannot be opened", true, -1,
         "Loading 2 icons; please wait...\nCannot open B.ICO\n"
         "icomatch: cannot open B.ICO: Permission denied\n",
         99},
        {"a directory that cannot be listed", false, 0,
         "Loading\nNo .ICO files found\n"
         "icomatch: cannot list the current directory: Permission denied\n",
         96},
    };
    for (const reason_case& c : cases) {
        SCOPED_TRACE(c.title);
        temp_dir dir;
        write_file(dir.path, "A.ICO", "icon");
        write_file(dir.path, "B.ICO", "icon");
        if (c.unreadable_file) {
            ASSERT_EQ(chmod((dir.path + "/B.ICO").c_str(), 0), 0);
        }
        child_options options = on_terminal(true);
        options.errors_on_terminal = true;
        options.working_dir_mode = c.working_dir_mode;
        const child_result shown = run_icomatch_in(dir.path, options);
        EXPECT_TRUE(same_lines(shown.out, c.shown));
        EXPECT_EQ(shown.err, "");
        EXPECT_EQ(shown.status, c.status);
    }
}

// The count line reaches a terminal as soon as it is complete, before any
// file is loaded: the first open waits until the line has been read from the
// terminal, and a run that holds it back never ends (the case then fails at
// its time limit).
TEST(TerminalMessages, CountLineShownBeforeLoading)
{
    temp_dir dir;
    write_file(dir.path, "A.ICO", "icon");
    write_file(dir.path, "B.ICO", "icon");
    const std::string count_line = "Loading 2 icons; please wait...\n";
    child_options options = on_terminal();
    options.env = {"LD_PRELOAD=" + fault_preload(),
                   // Lines, not ";", part the commands: ";" parts the rules.
                   "ICOMATCH_FAULTS=open#1:run=while [ ! -e shown ]\ndo sleep 0.01\ndone"};
    bool shown_while_waiting = false;
    options.on_output = [&](const std::string& out) {
        if (out == count_line && !shown_while_waiting) {
            shown_while_waiting = true;
            write_file(dir.path, "shown", "");
        }
    };
    const child_result result = run_icomatch_in(dir.path, options);
    EXPECT_TRUE(shown_while_waiting);
    EXPECT_TRUE(same_lines(result.out, count_line + "Comparing icons...\nA.ICO matches B.ICO\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// A name longer than any file system allows (only a caller's own can be) is
// escaped into the output a piece at a time: each piece must end where no
// valid character spans the cut, so that the terminal gets exactly what
// escape_name makes of the whole name. Each case puts something at the
// first cut, 1024 bytes in.
struct long_name_case {
    const char* title;
    std::string name;
};

class LongNameOnTerminal : public testing::TestWithParam<long_name_case> {};

TEST_P(LongNameOnTerminal, ShownAsTheWholeNameIsEscaped)
{
    const std::string& name = GetParam().name;
    temp_dir dir;
    const child_result shown = run_in_child(dir.path, on_terminal(), [&name] {
        open_output();
        output_name(name.c_str());
        return close_output(0);
    });
    std::string whole(name.size() * escaped_bytes_per_byte, '?');
    whole.resize(escape_name(name.data(), name.size(), whole.data()));
    EXPECT_TRUE(same_lines(shown.out, whole));
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

const std::string before_cut(1020, 'a');

INSTANTIATE_TEST_SUITE_P(
    Pieces, LongNameOnTerminal,
    testing::Values(long_name_case{"TwoByteCharacterAcross", before_cut + "abc\xc3\xa9z"},
                    long_name_case{"ThreeByteCharacterAcross", before_cut + "ab\xe6\x97\xa5z"},
                    long_name_case{"FourByteCharacterAcross", before_cut + "a\xf0\x9f\x98\x80z"},
                    // A whole character, then stray continuation bytes up to and past
                    // the cut: the stray bytes are escaped, the character stays whole.
                    long_name_case{"StrayBytesAfterACharacter",
                                   before_cut + "\xc3\xa9\x80\x80\x80\x80z"},
                    long_name_case{"OnlyStrayBytesAcross", before_cut + "ab\x80\x80\x80\x80\x80z"},
                    long_name_case{"ControlAtTheCut", before_cut + "abcd\x1b[2Jz"}),
    case_title<long_name_case>);

} // namespace
