// What the tests share: temporary directories with files in them, and code or
// the icomatch binary run in a child process that collects what it printed
// and how it ended.
#pragma once

#include "test_files.h"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

struct child_result {
    std::string out;
    std::string err;
    int status; // the exit status, or 128 + the signal that ended the child
};

// Where the child's standard output goes.
enum class child_output {
    captured,    // into child_result::out
    full_device, // /dev/full: every write fails with ENOSPC
    closed,      // no descriptor 1 at all
    broken_pipe, // a pipe whose reader is gone
};

struct child_options {
    // Run as an ordinary user: when the tests run as root, the child switches
    // to nobody, so that file permissions apply to it.
    bool ordinary_user = false;
    rlim_t address_space_limit = RLIM_INFINITY;
    std::vector<std::string> args;
    // Added to the environment of the icomatch binary, as NAME=VALUE.
    std::vector<std::string> env;
    child_output output = child_output::captured;
    // With broken_pipe: SIGPIPE ignored, so that writes fail with EPIPE.
    bool ignore_sigpipe = false;
    // The child is killed by SIGALRM (status 142) after this many seconds.
    unsigned time_limit = 60;
};

// Runs body in a forked child whose working directory is dir; the child exits
// with what body returns.
child_result run_in_child(const std::string& dir, const child_options& options,
                          const std::function<int()>& body);

// Runs the icomatch binary under test in dir, with options.args as arguments.
child_result run_icomatch_in(const std::string& dir, const child_options& options = {});

// The LD_PRELOAD value that puts the fault injection library into the binary
// under test (after the AddressSanitizer runtime, which must come first,
// when the tests are built with it).
std::string fault_preload();
