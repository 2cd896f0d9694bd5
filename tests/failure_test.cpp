// A failed run's message and its reason where standard output and standard
// error are one file, as `2>&1` makes them into a pipe or a file: the
// message is written out before the reason, though standard output there
// keeps its lines back, so the reason comes on the line after it. Every
// failure that gives both, each brought about in the real binary by the
// fault library (fault_injection.c).
#include "test_cases.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using test_cases::PrintTo;

struct order_case {
    const char* title;
    const char* prepare; // shell command run in the directory first, or ""
    const char* faults;  // ICOMATCH_FAULTS
    std::string shown;   // both streams as one
    int status;
    // The rule counts mmap calls, and AddressSanitizer maps memory of its
    // own: the N-th call is not the tool's N-th.
    bool counts_mmap_calls = false;
};

class ReasonAfterMessage : public testing::TestWithParam<order_case> {};

TEST_P(ReasonAfterMessage, InOneFile)
{
    const order_case& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.counts_mmap_calls)
        GTEST_SKIP() << "AddressSanitizer maps memory of its own, which the count of mmap calls "
                        "would take for the tool's";
#endif
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, a_and_b_same, c.prepare));
    child_options options;
    options.errors_to_output = true;
    options.env = {"LD_PRELOAD=" + fault_preload(), std::string("ICOMATCH_FAULTS=") + c.faults};
    expect_run(dir.path, options, c.shown, "", c.status);
}

const std::string two_counted = "Loading 2 icons; please wait...\n";

INSTANTIATE_TEST_SUITE_P(
    Failures, ReasonAfterMessage,
    testing::Values(
        order_case{"FirstListing", "", "opendir#1:fail=EACCES",
                   "Loading\nNo .ICO files found\n"
                   "icomatch: cannot list the current directory: Permission denied\n",
                   96},
        order_case{"SecondListing", "", "opendir#2:fail=EMFILE",
                   two_counted + "Cannot list directory\n"
                                 "icomatch: cannot list the current directory: Too many open "
                                 "files\n",
                   96},
        order_case{"CannotOpen", "", "open:fail=EACCES",
                   two_counted + "Cannot open A.ICO\nicomatch: cannot open A.ICO: Permission "
                                 "denied\n",
                   99},
        order_case{"CannotRead", "", "read:fail=EIO",
                   two_counted + "Cannot read A.ICO\nicomatch: cannot read A.ICO: Input/output "
                                 "error\n",
                   97},
        // The table takes the first region; A.ICO is too large for what is
        // left of it, and the next region is refused.
        order_case{"NoMemoryForAFile", "truncate -s 65M A.ICO", "mmap@mmap#1:fail=ENOMEM",
                   two_counted + "Cannot allocate space\n"
                                 "icomatch: cannot load A.ICO: no memory for its 68157440 bytes\n",
                   98, true},
        order_case{"NoMemoryForTheTable", "", "mmap:fail=ENOMEM",
                   two_counted + "Cannot allocate space\n"
                                 "icomatch: no memory for the table of 2 icons (16 bytes)\n",
                   98}),
    case_title<order_case>);

} // namespace
