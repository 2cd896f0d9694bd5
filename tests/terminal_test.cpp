// The real binary with a pseudo-terminal as its standard output: names that a
// terminal would act on are shown escaped there, and written byte for byte
// through a pipe.
#include "output.h"
#include "pair_search.h"
#include "record_sets.h"
#include "terminal_escape.h"
#include "test_cases.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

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

// Where standard output and standard error meet, on a terminal or in one
// pipe or file (`2>&1`), each reason comes on the line after the message it
// explains, never before it nor inside another line: the message is written
// out before the reason, even where standard output is not a terminal and
// keeps its lines back.
TEST(TerminalMessages, ReasonFollowsItsMessage)
{
    struct reason_case {
        const char* title;
        bool unreadable_file;
        int working_dir_mode;
        const char* faults; // ICOMATCH_FAULTS, or nullptr
        std::string shown;
        int status;
    };
    const reason_case cases[] = {
        {"a file that cannot be opened", true, -1, nullptr,
         "Loading 2 icons; please wait...\nCannot open B.ICO\n"
         "icomatch: cannot open B.ICO: Permission denied\n",
         99},
        {"a directory that cannot be listed", false, 0, nullptr,
         "Loading\nNo .ICO files found\n"
         "icomatch: cannot list the current directory: Permission denied\n",
         96},
        {"a table that cannot be had", false, -1, "mmap:fail=ENOMEM",
         "Loading 2 icons; please wait...\nCannot allocate space\n"
         "icomatch: no memory for the table of 2 icons (16 bytes)\n",
         98},
    };
    for (const bool terminal : {true, false}) {
        for (const reason_case& c : cases) {
            SCOPED_TRACE(std::string(c.title) + (terminal ? " on a terminal" : " into one file"));
            temp_dir dir;
            write_file(dir.path, "A.ICO", "icon");
            write_file(dir.path, "B.ICO", "icon");
            if (c.unreadable_file) {
                ASSERT_EQ(chmod((dir.path + "/B.ICO").c_str(), 0), 0);
            }
            child_options options = on_terminal(true);
            if (terminal)
                options.errors_on_terminal = true;
            else {
                options.output = child_output::captured;
                options.errors_to_output = true;
            }
            options.working_dir_mode = c.working_dir_mode;
            if (c.faults != nullptr)
                options.env = {"LD_PRELOAD=" + fault_preload(),
                               std::string("ICOMATCH_FAULTS=") + c.faults};
            const child_result shown = run_icomatch_in(dir.path, options);
            EXPECT_TRUE(same_lines(shown.out, c.shown));
            EXPECT_EQ(shown.err, "");
            EXPECT_EQ(shown.status, c.status);
        }
    }
}

// The screen a terminal shows after the bytes of text, as lines (each
// without its trailing blanks, each ending in "\n" but a last unfinished
// one): "\r" goes back to the line's start, where the next bytes overwrite
// what is there; "\n" starts the next line, as a terminal that adds the
// "\r" does.
std::string screen_of(const std::string& text)
{
    std::vector<std::string> rows(1);
    std::size_t column = 0;
    for (const char byte : text) {
        if (byte == '\r') {
            column = 0;
        } else if (byte == '\n') {
            rows.emplace_back();
            column = 0;
        } else {
            std::string& row = rows.back();
            if (row.size() <= column)
                row.resize(column + 1, ' ');
            row[column++] = byte;
        }
    }
    std::string screen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t end = rows[i].find_last_not_of(' ');
        const std::string row = end == std::string::npos ? "" : rows[i].substr(0, end + 1);
        if (i + 1 < rows.size())
            screen += row + "\n";
        else
            screen += row;
    }
    return screen;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A directory that loads slowly, as over a share: each of its files' opens
// is held hold_ms milliseconds. F000.ICO and the last file are the same, the
// rest differ; unreadable, when not empty, is chmod 0.
void make_slow_dir(const std::string& dir, std::size_t files, const std::string& unreadable = "")
{
    char name[16];
    for (std::size_t i = 0; i < files; ++i) {
        std::snprintf(name, sizeof name, "F%03zu.ICO", i);
        write_file(dir, name, "icon" + std::to_string(i + 1 == files ? 0 : i));
    }
    if (!unreadable.empty()) {
        ASSERT_EQ(chmod((dir + "/" + unreadable).c_str(), 0), 0);
    }
}

struct progress_case {
    const char* title;
    const char* loader_faults; // added before the hold: which loader runs
};

class Progress : public testing::TestWithParam<progress_case> {};

constexpr std::size_t slow_files = 150;
constexpr int hold_ms = 10;

child_options slow_run(const progress_case& c, bool errors_on_terminal)
{
    child_options options = on_terminal(true);
    options.errors_on_terminal = errors_on_terminal;
    options.env = {"LD_PRELOAD=" + fault_preload(), std::string("ICOMATCH_FAULTS=") +
                                                        c.loader_faults +
                                                        "open:hold=" + std::to_string(hold_ms)};
    return options;
}

// 150 files held 10 ms each load in 1.5 s at least: the count is shown on
// standard error's terminal after a second, a few times a second at most,
// and erased, so that the screen holds exactly the usual lines.
TEST_P(Progress, ShownOnATerminalAndErasedBeforeTheNextLine)
{
    temp_dir dir;
    make_slow_dir(dir.path, slow_files);
    const std::string usual =
        "Loading 150 icons; please wait...\nComparing icons...\nF000.ICO matches F149.ICO\n";
    const auto start = std::chrono::steady_clock::now();
    const child_result shown = run_icomatch_in(dir.path, slow_run(GetParam(), true));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    EXPECT_EQ(screen_of(shown.out), usual);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
    const std::size_t writes = count_of(shown.out, "\rLoaded ");
    EXPECT_GE(writes, 1u) << testing::PrintToString(shown.out);
    EXPECT_LE(writes, static_cast<std::size_t>(took - 1000) / 250 + 1) << took << " ms";
    EXPECT_NE(shown.out.find(" of 150 icons"), std::string::npos);
    // Erased before "Comparing icons...": nothing of it on that line.
    EXPECT_EQ(shown.out.find("Loaded", shown.out.find("Comparing")), std::string::npos);
}

// Standard error not a terminal (a pipe, a file): no progress there, and
// standard output's bytes as in any run.
TEST_P(Progress, NotShownWhereStandardErrorIsNotATerminal)
{
    temp_dir dir;
    make_slow_dir(dir.path, slow_files);
    const child_result shown = run_icomatch_in(dir.path, slow_run(GetParam(), false));
    EXPECT_TRUE(same_lines(shown.out, "Loading 150 icons; please wait...\nComparing "
                                      "icons...\nF000.ICO matches F149.ICO\n"));
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

// A file that cannot be opened after the count was shown: the message and
// its reason, each on a line of its own, and no trace of the count.
TEST_P(Progress, FailureInTheMiddleShowsItsLinesWhole)
{
    temp_dir dir;
    make_slow_dir(dir.path, slow_files, "F120.ICO");
    const child_result shown = run_icomatch_in(dir.path, slow_run(GetParam(), true));
    EXPECT_EQ(screen_of(shown.out), "Loading 150 icons; please wait...\nCannot open F120.ICO\n"
                                    "icomatch: cannot open F120.ICO: Permission denied\n");
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 99);
    EXPECT_NE(shown.out.find("\rLoaded "), std::string::npos)
        << "the count was never shown: " << testing::PrintToString(shown.out);
}

INSTANTIATE_TEST_SUITE_P(Loaders, Progress,
                         testing::Values(progress_case{"InFlight", ""},
                                         progress_case{"WithoutRing",
                                                       "io_uring_setup:fail=ENOSYS;"}),
                         case_title<progress_case>);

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

namespace {

// The table loop, every pair through the table, can run long: over 1.4
// million pairs of 32 KiB (about 2 s here) it shows its rows on standard
// error's terminal once it has taken a second, erased before each match
// line, so that the screen holds the match lines alone. Too fast a machine
// shows no count, and then only the screen is checked.
TEST(ComparingProgress, TableLoopShowsItsRowsAndLeavesTheScreenAsItWas)
{
#if defined(ICOMATCH_EMULATOR)
    GTEST_SKIP() << "23 GB of comparisons take minutes emulated; the progress is portable code";
#endif
    constexpr std::size_t count = 1700;
    const std::string base(32 << 10, 'x');
    std::vector<std::string> contents;
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
        std::string content = base;
        content[content.size() - 2] = static_cast<char>('a' + i % (count / 2) / 26);
        content.back() = static_cast<char>('a' + i % (count / 2) % 26);
        contents.push_back(std::move(content));
        if (i < count / 2)
            expected += numbered(i) + " matches " + numbered(i + count / 2) + "\n";
    }
    const record_set set = make_records(contents);
    temp_dir dir;
    child_options options = on_terminal();
    options.errors_on_terminal = true;
    options.time_limit = 40;
    const auto start = std::chrono::steady_clock::now();
    const child_result shown = run_in_child(dir.path, options, [&set] {
        open_output();
        find_matches_with(set.table.data(), set.table.size(), pair_scan::table_loop);
        return close_output(0);
    });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    EXPECT_EQ(screen_of(shown.out), expected);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
    const std::size_t writes = count_of(shown.out, "\rCompared ");
    if (took > 1500) {
        EXPECT_GE(writes, 1u) << took << " ms";
    }
    EXPECT_LE(writes, static_cast<std::size_t>(std::max<long long>(took - 1000, 0)) / 250 + 1)
        << took << " ms";
}

} // namespace
