// Standard output's own system calls interrupted by a signal, in the real
// binary (the fault library, fault_injection.c, makes them fail with EINTR):
// nothing is lost, and the run ends as it would have.
#include "test_cases.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using test_cases::PrintTo;

struct interrupted_case {
    const char* title;
    const char* faults; // ICOMATCH_FAULTS
};

class InterruptedOutput : public testing::TestWithParam<interrupted_case> {};

TEST_P(InterruptedOutput, LosesNothing)
{
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, a_and_b_same));
    child_options options;
    options.env = {"LD_PRELOAD=" + fault_preload(),
                   std::string("ICOMATCH_FAULTS=") + GetParam().faults};
    expect_run(dir.path, options,
               "Loading 2 icons; please wait...\nComparing icons...\nA.ICO matches B.ICO\n", "", 0);
}

// A run writes twice: "Loading" at once, the rest at its end; then it
// closes standard output.
INSTANTIATE_TEST_SUITE_P(Calls, InterruptedOutput,
                         testing::Values(
                             // An interrupted write moved no byte: it is made again.
                             interrupted_case{"FirstWrite", "write#1:fail=EINTR"},
                             interrupted_case{"LastWrite", "write#2:fail=EINTR"},
                             interrupted_case{
                                 "WritesAgainAndAgain",
                                 "write#1:fail=EINTR;write#2:fail=EINTR;write#3:fail=EINTR;"
                                 "write#5:fail=EINTR"},
                             // Linux frees the descriptor even when close is interrupted, and
                             // what was written stays written: no output was lost.
                             interrupted_case{"Close", "close@write#2:fail=EINTR"}),
                         case_title<interrupted_case>);

} // namespace
