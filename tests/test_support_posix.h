// What the POSIX tests share: temporary directories with files in them, code or
// the icomatch binary run in a child process that collects what it printed
// and how it ended. A child that hangs or prints without end fails its case
// within seconds and holds only a few MiB of the test's memory.
#pragma once

#include "test_cases.h"
#include "test_files.h"
#include "test_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

struct child_result {
    std::string out;
    std::string err;
    int status; // the exit status, or 128 + the signal that ended the child
    // The child was killed because it printed more than output_limit bytes on
    // one stream (out and err then hold only the first output_limit), or
    // because it outlived time_limit. Either fails the running test already.
    bool overflowed = false;
    bool timed_out = false;
};

// Where the child's standard output goes.
enum class child_output {
    captured,    // into child_result::out
    full_device, // /dev/full: every write fails with ENOSPC
    closed,      // no descriptor 1 at all
    broken_pipe, // a pipe whose reader is gone
    // A pseudo-terminal that passes bytes as they are (no "\r" added), read
    // into child_result::out as the child writes it.
    terminal,
};

struct child_options {
    // Run as an ordinary user: when the tests run as root, the child switches
    // to nobody, so that file permissions apply to it.
    bool ordinary_user = false;
    rlim_t address_space_limit = RLIM_INFINITY;
    // The most descriptors the child may hold open at once (RLIMIT_NOFILE,
    // as `ulimit -n` sets it).
    rlim_t open_files_limit = RLIM_INFINITY;
    rlim_t stack_limit = RLIM_INFINITY; // bytes, as `ulimit -s` in KiB
    std::vector<std::string> args = {};
    // Added to the environment of the icomatch binary, as NAME=VALUE.
    std::vector<std::string> env = {};
    child_output output = child_output::captured;
    // With broken_pipe: SIGPIPE ignored, so that writes fail with EPIPE.
    bool ignore_sigpipe = false;
    // The child runs in a process group of its own, which is killed whole
    // as the child ends or is killed: nothing it started outlives it.
    // The child is killed (SIGKILL, status 137) once it has run this many
    // seconds (three times as many where the tests run under an emulator),
    // or written more than output_limit bytes to standard output or to
    // standard error.
    unsigned time_limit = 10;
    std::size_t output_limit = std::size_t{4} << 20;
    // With terminal: called with all the child has written there so far, each
    // time more has arrived while it runs (so that a case can act on what the
    // child has shown before it ends).
    std::function<void(const std::string&)> on_output = {};
    // With terminal: standard error goes to the same terminal, so that
    // child_result::out shows both streams in the order a user sees them.
    bool errors_on_terminal = false;
    // With captured: standard error is the same open file as standard
    // output (as `2>&1` makes it), so that child_result::out holds both
    // streams in the order they were written.
    bool errors_to_output = false;
    // When not -1, the working directory's mode is set to it once the child
    // is in it and before it changes user: even a mode that would keep its
    // owner out (0) then holds for the run, whoever runs the tests.
    int working_dir_mode = -1;
};

// Runs the shell command in dir (sh -c), without the bound the test program
// puts on the size of the files it writes, and returns its wait status as
// std::system does: 0 when it succeeded.
int run_shell_in(const std::string& dir, const std::string& command);

// Runs body in a forked child whose working directory is dir; the child exits
// with what body returns.
child_result run_in_child(const std::string& dir, const child_options& options,
                          const std::function<int()>& body);

// Runs the icomatch binary under test in dir, with options.args as arguments.
child_result run_icomatch_in(const std::string& dir, const child_options& options = {});

// Replaces this process with the icomatch binary under test, given args and,
// added to the environment, env (NAME=VALUE). In a build whose tests run under
// an emulator, the binary runs under the same emulator. Returns 127 when the
// exec fails. With ICOMATCH_TESTS_WITHOUT_RING set in the test program's
// environment, a binary given no LD_PRELOAD of its own gets the fault library
// with the ring's setup made to fail: the same cases then test the loader
// that reads without io_uring (ctest's EndToEndWithoutRing).
int exec_icomatch(const std::vector<std::string>& args, const std::vector<std::string>& env);

// The LD_PRELOAD value that puts the fault injection library into the binary
// under test (after the AddressSanitizer runtime, which must come first,
// when the tests are built with it).
std::string fault_preload();

// Puts files in dir, then runs prepare there (a shell command; "" for none).
// Returns false, having failed the running test, when prepare fails.
[[nodiscard]] bool prepare_dir(const std::string& dir, const file_list& files,
                               const std::string& prepare = "");

// Runs the icomatch binary under test in dir and expects exactly
// expected_out (compared line by line: see same_lines), expected_err and
// expected_status.
void expect_run(const std::string& dir, const child_options& options,
                const std::string& expected_out, const std::string& expected_err,
                int expected_status);
