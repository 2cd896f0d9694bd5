// The real binary with a pseudo-terminal as its standard output: names that a
// terminal would act on are shown escaped there, and written byte for byte
// through a pipe; and the progress line a person sees on standard error's
// terminal.
#include "output.h"
#include "pair_search.h"
#include "record_sets.h"
#include "terminal_escape.h"
#include "test_cases.h"
#include "test_clock.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// --- Progress on standard error's terminal ---
//
// Every case sets the clock the binary reads (the fault library's step
// rules), so that the line is due exactly where the case says on any
// machine, fast or slow, and asserts the very bytes the terminal got: each
// line where it was due, with its counts, and its erasure. Most cases step
// the clock a second at each read: every note of progress is then due,
// whatever else reads the clock (a sanitizer's runtime does, the loader
// does while a call waits).

// The screen a terminal columns wide (0: as wide as any line) shows after
// the bytes of text, as lines (each without its trailing blanks, each ending
// in "\n" but a last unfinished one). "\r" goes back to the line's start,
// where the next bytes overwrite what is there; "\n" starts the next line,
// as a terminal that adds the "\r" does. A character past the last column
// goes to the next line, as does the cursor once the last column is written
// (as a console, or a terminal without a margin for it, moves it): a line
// that fills the width has wrapped. A character beyond ASCII (whole UTF-8)
// from U+1100 on takes two columns, as the wide ones of East Asian text do.
std::string screen_of(const std::string& text, std::size_t columns = 0)
{
    std::vector<std::vector<std::string>> rows(1); // each a row's cells, a character each
    std::size_t row = 0;
    std::size_t column = 0;
    const auto next_row = [&] {
        if (++row == rows.size())
            rows.emplace_back();
        column = 0;
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead == '\r' || lead == '\n') {
            if (lead == '\n')
                next_row();
            column = 0;
            ++at;
            continue;
        }
        const std::size_t bytes = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = bytes == 1 ? lead : lead & (0x7F >> bytes);
        for (std::size_t i = 1; i < bytes && at + i < text.size(); ++i)
            code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        const std::size_t width = code >= 0x1100 ? 2 : 1;
        if (columns != 0 && column + width > columns)
            next_row();
        std::vector<std::string>& cells = rows[row];
        if (cells.size() < column + width)
            cells.resize(column + width, " ");
        cells[column] = text.substr(at, bytes);
        if (width == 2)
            cells[column + 1] = "";
        column += width;
        at += bytes;
        if (columns != 0 && column == columns)
            next_row();
    }
    std::string screen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string line;
        for (const std::string& cell : rows[i])
            line += cell;
        line.erase(line.find_last_not_of(' ') + 1);
        screen += i + 1 < rows.size() ? line + "\n" : line;
    }
    return screen;
}

// What the terminal gets for the line: "\r" and the line.
std::string line_shown(const std::string& line)
{
    return "\r" + line;
}

std::string loaded(std::size_t done, std::size_t total)
{
    return line_shown("Loaded " + std::to_string(done) + " of " + std::to_string(total) + " icons");
}

// The erasure of a line of columns.
std::string erased(std::size_t columns)
{
    return "\r" + std::string(columns, ' ') + "\r";
}

// F000.ICO to F(files - 1).ICO: the first and the last the same, the rest
// differ; unreadable, when not empty, is chmod 0.
void make_numbered_dir(const std::string& dir, std::size_t files,
                       const std::string& unreadable = "")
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

// How a case runs the binary: with the fault library's rules, as an ordinary
// user (a file chmod 0 cannot be opened), on a pseudo-terminal columns wide,
// with standard error there too or not, and with standard output lost
// (/dev/full) or not.
struct clocked_run {
    std::string faults;
    unsigned short columns = 80;
    bool errors_on_terminal = true;
    bool output_lost = false;
};

child_result run_clocked(const std::string& dir, const clocked_run& run)
{
    child_options options = on_terminal(true);
    options.errors_on_terminal = run.errors_on_terminal;
    options.env = {"LD_PRELOAD=" + fault_preload(), "ICOMATCH_FAULTS=" + run.faults};
    return run_in_child(dir, options, [&run, &options] {
        const winsize size{24, run.columns, 0, 0};
        if (ioctl(STDOUT_FILENO, TIOCSWINSZ, &size) != 0)
            return 125;
        if (run.output_lost) {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0 || close(full) != 0)
                return 125;
        }
        return exec_icomatch(options.args, options.env);
    });
}

struct progress_case {
    const char* title;
    const char* loader_faults; // added before the clock: which loader runs
};

class Progress : public testing::TestWithParam<progress_case> {};

constexpr std::size_t counted_files = 14;
const std::string fourteen_counted = "Loading 14 icons; please wait...\n";
const std::string fourteen_compared = "Comparing icons...\nF000.ICO matches F013.ICO\n";

// Each read of the clock a second after the one before: every note of
// progress is due.
std::string second_steps(const progress_case& c)
{
    return std::string(c.loader_faults) + "clock_gettime:step=1000";
}

// The count of each file loaded, from the first to the last.
std::string loaded_up_to(std::size_t last, std::size_t total)
{
    std::string lines;
    for (std::size_t done = 1; done <= last; ++done)
        lines += loaded(done, total);
    return lines;
}

// Shown on standard error's terminal with the count of files loaded, and
// erased before the next line, so that the screen holds exactly the usual
// lines.
TEST_P(Progress, ShownOnATerminalAndErasedBeforeTheNextLine)
{
    temp_dir dir;
    make_numbered_dir(dir.path, counted_files);
    const child_result shown = run_clocked(dir.path, {second_steps(GetParam())});
    EXPECT_EQ(shown.out, fourteen_counted + loaded_up_to(14, 14) + erased(21) + fourteen_compared);
    EXPECT_EQ(screen_of(shown.out), fourteen_counted + fourteen_compared);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

// Standard error not a terminal (a pipe, a file): no progress there, and
// standard output's bytes as in any run.
TEST_P(Progress, NotShownWhereStandardErrorIsNotATerminal)
{
    temp_dir dir;
    make_numbered_dir(dir.path, counted_files);
    clocked_run run{second_steps(GetParam())};
    run.errors_on_terminal = false;
    const child_result shown = run_clocked(dir.path, run);
    EXPECT_EQ(shown.out, fourteen_counted + fourteen_compared);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

// A file that cannot be opened after the count was shown: the count is
// erased, then the message and its reason, each on a line of its own.
TEST_P(Progress, FailureInTheMiddleShowsItsLinesWhole)
{
    temp_dir dir;
    make_numbered_dir(dir.path, counted_files, "F010.ICO");
    const child_result shown = run_clocked(dir.path, {second_steps(GetParam())});
    EXPECT_EQ(shown.out, fourteen_counted + loaded_up_to(10, 14) + erased(21) +
                             "Cannot open F010.ICO\n"
                             "icomatch: cannot open F010.ICO: Permission denied\n");
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 99);
}

// Standard output lost (a full disk) and standard error a terminal: the
// count is erased before the reason, which nothing on standard output erases
// it before, and before "Cannot write output".
TEST_P(Progress, ErasedBeforeTheReasonWhenOutputIsLost)
{
    temp_dir dir;
    make_numbered_dir(dir.path, counted_files, "F010.ICO");
    clocked_run run{second_steps(GetParam())};
    run.output_lost = true;
    const child_result shown = run_clocked(dir.path, run);
    EXPECT_EQ(shown.out, loaded_up_to(10, 14) + erased(21) +
                             "icomatch: cannot open F010.ICO: Permission denied\n"
                             "Cannot write output\n");
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 99);
}

INSTANTIATE_TEST_SUITE_P(Loaders, Progress,
                         testing::Values(progress_case{"InFlight", ""},
                                         progress_case{"WithoutRing",
                                                       "io_uring_setup:fail=ENOSYS;"}),
                         case_title<progress_case>);

// The loader that opens each file at its turn, and only then: without the
// ring, and told that the files are in memory (the probe fails for another
// reason than that they are not: an emulator, for one, cannot tell), so that
// it never opens files ahead.
const std::string one_at_a_time = "io_uring_setup:fail=ENOSYS;preadv2:fail=EIO;";

// The count is due once the pass has taken a second, and then at most every
// quarter of a second. The clock stands still but for an eighth of a second
// at each open (reads of it by anything else, a sanitizer's runtime among
// them, change nothing), and one_at_a_time makes one open a file: the count
// is due after the eighth file, then after the tenth, the twelfth and the
// fourteenth.
TEST(ProgressTiming, ShownAfterASecondAndAtMostFourTimesASecond)
{
    temp_dir dir;
    make_numbered_dir(dir.path, counted_files);
    const child_result shown = run_clocked(dir.path, {one_at_a_time + "open:step=125"});
    EXPECT_EQ(shown.out, fourteen_counted + loaded(8, 14) + loaded(10, 14) + loaded(12, 14) +
                             loaded(14, 14) + erased(21) + fourteen_compared);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

const std::string three_counted = "Loading 3 icons; please wait...\n";
const std::string waiting_for_b = line_shown("Waiting for B.ICO: in use by another program");

// B.ICO's open at its turn would wait twice (as under a lease its holder
// lets go of): the line says which file waits and why, and goes back to the
// count once it is open, blanks over the longer line's rest. Each clock
// read a second after the one before: every note is due. One file at a
// time, so that the second and third opens are B's.
TEST(WaitingProgress, SaysWhichFileWaitsThenGoesBackToTheCount)
{
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, {{"A.ICO", "icon"}, {"B.ICO", "icon"}, {"C.ICO", "other"}}));
    const child_result shown =
        run_clocked(dir.path, {one_at_a_time + "open#2:fail=EAGAIN;open#3:fail=EAGAIN;"
                                               "clock_gettime:step=1000"});
    EXPECT_EQ(shown.out, three_counted + loaded(1, 3) + waiting_for_b + loaded(2, 3) +
                             std::string(44 - 19, ' ') + loaded(3, 3) + erased(19) +
                             "Comparing icons...\nA.ICO matches B.ICO\n");
    EXPECT_EQ(screen_of(shown.out), three_counted + "Comparing icons...\nA.ICO matches B.ICO\n");
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

// Another process holding a write lease on path, as a file server's oplock
// is one, from start until this is gone: told that another process opens
// the file, it never lets go.
struct held_lease {
    pid_t pid = -1;

    // Returns once the lease is held; false when none can be had here
    // (fs.leases-enable, or no F_SETLEASE).
    bool start(const std::string& path)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            signal(SIGIO, SIG_IGN);
            const int file = open(path.c_str(), O_RDWR);
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || file < 0 ||
                fcntl(file, F_SETLEASE, F_WRLCK) != 0 || write(ready[1], "y", 1) != 1)
                _exit(125);
            sleep(60);
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        const bool held = pid > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return held;
    }

    ~held_lease()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// B.ICO under a lease that is never let go: from the first pause of the
// wait until the open fails, the line says which file waits and why (the
// run would otherwise look hung), and it is erased before the message.
TEST(WaitingProgress, HeldLeaseShownUntilTheOpenFails)
{
    // The system breaks a lease held too long itself (fs.lease-break-time):
    // only where it waits past the tool's 5 s does the wait end the run.
    std::ifstream setting("/proc/sys/fs/lease-break-time");
    int break_seconds = 0;
    setting >> break_seconds;
    if (break_seconds < 10)
        GTEST_SKIP() << "the system breaks a lease within " << break_seconds << " s";
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, {{"A.ICO", "icon"}, {"B.ICO", "icon"}, {"C.ICO", "icon"}}));
    held_lease lease;
    if (!lease.start(dir.path + "/B.ICO"))
        GTEST_SKIP() << "no lease to be had here (fs.leases-enable, or no F_SETLEASE)";
    const child_result shown = run_clocked(dir.path, {"clock_gettime:step=1000"});
    EXPECT_EQ(shown.out, three_counted + loaded(1, 3) + waiting_for_b + erased(44) +
                             "Cannot open B.ICO\n"
                             "icomatch: cannot open B.ICO: Resource temporarily unavailable\n");
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 99);
}

// On a terminal 20 columns wide, narrower than the lines, each line is cut
// to 19 columns (the last column moves some terminals to the next line), so
// that it never wraps and its erasure leaves the screen as a run without it
// leaves it. The waiting file's name holds ESC, shown escaped, and wide
// characters, two columns each: the cut falls before the one that would
// take the 20th column. The shorter wait line blanks the rest of the count.
TEST(NarrowTerminal, LinesCutToTheWidthNeverWrap)
{
    const std::string waiting = "B\x1bx\xe6\x97\xa5\xe6\x9c\xac.ICO"; // "B", ESC, "x", two wide
    file_list files = {{"A.ICO", "icon"}, {waiting, "other"}};
    std::string usual = "Loading 12 icons; please wait...\nComparing icons...\n";
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "C" + std::to_string(10 + i) + ".ICO";
        files.push_back({name, i == 10 ? "icon" : name});
    }
    usual += "A.ICO matches C20.ICO\n";
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, files));
    clocked_run run{one_at_a_time +
                    "open#2:fail=EAGAIN;open#3:fail=EAGAIN;clock_gettime:step=1000"};
    run.columns = 20;
    const child_result shown = run_clocked(dir.path, run);
    std::string expected = "Loading 12 icons; please wait...\n" +
                           line_shown("Loaded 1 of 12 icon") +
                           line_shown("Waiting for B\\ex\xe6\x97\xa5 ");
    for (int done = 2; done <= 12; ++done)
        expected += line_shown(("Loaded " + std::to_string(done) + " of 12 icons").substr(0, 19));
    expected += erased(19) + "Comparing icons...\nA.ICO matches C20.ICO\n";
    EXPECT_EQ(shown.out, expected);
    EXPECT_EQ(screen_of(shown.out, 20), screen_of(usual, 20));
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

// The table loop, every pair through the table (when memory is short for
// anything else), shows its rows on standard error's terminal once it has
// taken a second, a row "compared" once it was compared with every later
// one, and erases the line before each match line and at its end, so that
// the screen holds the match lines alone. Each read of the clock half a
// second after the one before (test_clock.h): the loop's start, then one at
// each row; the count is due from the second row on. A to C each match the
// record three after them.
TEST(ComparingProgress, TableLoopShowsItsRowsAndLeavesTheScreenAsItWas)
{
    const record_set set = make_records({"a", "b", "c", "a", "b", "c"});
    temp_dir dir;
    child_options options = on_terminal();
    options.errors_on_terminal = true;
    const child_result shown = run_in_child(dir.path, options, [&set] {
        step_monotonic_clock(500);
        open_output();
        find_matches_with(set.table.data(), set.table.size(), pair_scan::table_loop);
        return close_output(0);
    });
    const auto compared = [](std::size_t done) {
        return line_shown("Compared " + std::to_string(done) + " of 6 icons");
    };
    EXPECT_EQ(shown.out, "A matches D\n" + compared(1) + erased(21) + "B matches E\n" +
                             compared(2) + erased(21) + "C matches F\n" + compared(3) +
                             compared(4) + compared(5) + erased(21));
    EXPECT_EQ(screen_of(shown.out), "A matches D\nB matches E\nC matches F\n");
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
}

} // namespace
