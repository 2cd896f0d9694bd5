// The real binary with a pseudo-terminal as its standard output: names that a
// terminal would act on are shown escaped there, and written byte for byte
// through a pipe.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <ostream>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// More than any case prints: a runaway child fails the case instead of
// filling memory.
constexpr std::size_t most_output = std::size_t{1} << 20;

struct terminal_result {
    std::string out;
    int status;
};

// Runs the binary in dir with standard output and standard error on a
// pseudo-terminal that passes bytes as they are (no "\r" added).
terminal_result run_on_terminal(const std::string& dir, bool ordinary_user)
{
    termios raw{};
    cfmakeraw(&raw);
    int terminal = -1;
    std::fflush(nullptr);
    const pid_t pid = forkpty(&terminal, nullptr, &raw, nullptr);
    if (pid < 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(125);
        if (ordinary_user && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        alarm(20);
        execl(ICOMATCH_BINARY, ICOMATCH_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    terminal_result result;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // EIO: the child has ended and closed its side.
        if (got <= 0 || result.out.size() > most_output)
            break;
        result.out.append(chunk, static_cast<std::size_t>(got));
    }
    if (result.out.size() > most_output)
        kill(pid, SIGKILL);
    close(terminal);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

struct name_case {
    const char* title;
    std::string raw;   // part of both names, "a" RAW ".ico" and "b" RAW ".ico"
    std::string shown; // that part as a terminal shows it
};

void PrintTo(const name_case& c, std::ostream* os)
{
    *os << c.title;
}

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

    const terminal_result shown = run_on_terminal(dir.path, false);
    EXPECT_EQ(shown.out, header + "a" + c.shown + ".ico matches b" + c.shown + ".ico\n");
    EXPECT_EQ(shown.status, 0);
    for (const char byte : shown.out)
        EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f))
            << "byte " << int{static_cast<unsigned char>(byte)} << " reached the terminal";

    const child_result piped = run_icomatch_in(dir.path);
    EXPECT_EQ(piped.out, header + "a" + c.raw + ".ico matches b" + c.raw + ".ico\n");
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
                    name_case{"InvalidUtf8", "\xff\xe6\x97", "\\xff\\xe6\\x97"},
                    name_case{"ValidUtf8", "\xc3\xa9t\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80",
                              "\xc3\xa9t\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
                    name_case{"Backslash", "\\x1b", "\\\\x1b"}),
    [](const testing::TestParamInfo<name_case>& info) { return info.param.title; });

// A message that names a file follows the same rule.
TEST(TerminalMessages, CannotOpenShowsTheNameEscaped)
{
    temp_dir dir;
    const std::string name = "\x1b[2Jgone.ico";
    write_file(dir.path, name, "icon");
    ASSERT_EQ(chmod((dir.path + "/" + name).c_str(), 0), 0);
    const terminal_result shown = run_on_terminal(dir.path, true);
    EXPECT_EQ(shown.out, "Loading 1 icons; please wait...\nCannot open \\e[2Jgone.ico\n");
    EXPECT_EQ(shown.status, 99);
}

} // namespace
