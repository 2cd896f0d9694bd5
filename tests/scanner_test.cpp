// The real binary under a scanner of the test's own (scanner_posix.h) that
// answers each open and read of the icons through fanotify, as an on-access
// virus scanner or a file recall service does: late, never, or with a
// denial. On every loader the output is what loading one file after another
// gives; in flight, opens that wait overlap; and a failure decided at a
// file's turn is reported at once, whatever a later file's open or read is
// waiting for, never answered included (a hang fails the case at the
// child's time limit).
#include "scanner_posix.h"
#include "test_cases.h"
#include "test_loaders.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_cases::PrintTo;

std::string icon_name(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.ICO", i);
    return name;
}

// count files, every one the same: every pair matches.
std::vector<std::string> make_icons(const std::string& dir, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(icon_name(i));
        write_file(dir, names.back(), "icon");
    }
    return names;
}

std::string counted(int count)
{
    return "Loading " + std::to_string(count) + " icons; please wait...\n";
}

std::string all_matching(const std::vector<std::string>& names)
{
    std::string out = counted(static_cast<int>(names.size())) + "Comparing icons...\n";
    for (std::size_t j = 0; j < names.size(); ++j)
        for (std::size_t k = j + 1; k < names.size(); ++k)
            out += names[j] + " matches " + names[k] + "\n";
    return out;
}

child_options options_for(const loader& chosen)
{
    child_options options;
    options.env = {"LD_PRELOAD=" + fault_preload(),
                   std::string("ICOMATCH_FAULTS=") + chosen.faults};
    return options;
}

class UnderAScanner : public testing::TestWithParam<loader> {
  protected:
    void SetUp() override
    {
#if !defined(ICOMATCH_IO_URING)
        if (GetParam().needs_ring)
            GTEST_SKIP() << "built without io_uring";
#endif
    }
};

// Every open held 20 ms: the output is the same as without the scanner,
// and in flight the opens of many files wait at once.
TEST_P(UnderAScanner, OpensThatWaitOverlapInFlight)
{
    temp_dir dir;
    const std::vector<std::string> names = make_icons(dir.path, 100);
    scanner scan;
    std::string why_not;
    if (!scan.start(dir.path, {{"", 20, 0}}, &why_not))
        GTEST_SKIP() << "no fanotify scanner here: " << why_not;
    expect_run(dir.path, options_for(GetParam()), all_matching(names), "", 0);
    if (GetParam().needs_ring) {
        EXPECT_GE(scan.most_opens_held(), 8);
    } else {
        // The plain calls make one open at a time.
        EXPECT_EQ(scan.most_opens_held(), 1);
    }
}

struct held_case {
    const char* title;
    std::vector<scan_rule> rules;
    std::string expected_out;
    std::string expected_err;
    int expected_status;
    // Reading ahead without the ring, the one thread opens later files
    // before the turn of a file whose failure comes only at its turn: an
    // open never answered then holds it, and the failure never comes. The
    // ring makes such opens on the system's workers.
    bool not_reading_ahead = false;
};

// A file refused (at once, or after a while) while a later file's open or
// read is never answered: the refusal is reported at its file's turn, and
// the run ends, on every loader.
TEST_P(UnderAScanner, FailureIsReportedWhileALaterFileIsNeverAnswered)
{
    const std::string cannot_open = counted(40) + "Cannot open F0001.ICO\n";
    const std::string open_reason = "icomatch: cannot open F0001.ICO: Operation not permitted\n";
    const std::string cannot_read = counted(40) + "Cannot read F0001.ICO\n";
    const std::string read_reason = "icomatch: cannot read F0001.ICO: Operation not permitted\n";
    const held_case cases[] = {
        {"OpenRefusedLaterOpenNeverAnswered",
         {{"F0001.ICO", 0, 0, true}, {"F0010.ICO", -1, 0}},
         cannot_open,
         open_reason,
         99},
        {"ReadRefusedLaterReadNeverAnswered",
         {{"F0001.ICO", 0, 0, false, true}, {"F0010.ICO", 0, -1}},
         cannot_read,
         read_reason,
         97},
        // Every open held a little, so that the ring hands its steps to
        // the system's workers; the refusal comes late, once a later
        // file's open, never answered, is in flight.
        {"ReadRefusedLateLaterOpenInFlightNeverAnswered",
         {{"", 5, 0}, {"F0001.ICO", 5, 300, false, true}, {"F0010.ICO", -1, 0}},
         cannot_read,
         read_reason,
         97,
         true},
    };
    for (const held_case& c : cases) {
        if (c.not_reading_ahead && std::string(GetParam().title) == "ReadingAhead")
            continue;
        SCOPED_TRACE(c.title);
        temp_dir dir;
        make_icons(dir.path, 40);
        scanner scan;
        std::string why_not;
        if (!scan.start(dir.path, c.rules, &why_not))
            GTEST_SKIP() << "no fanotify scanner here: " << why_not;
        child_options options = options_for(GetParam());
        // A sanitized build's leak check stops every thread of the process
        // as it ends, the kernel's io_uring worker held by the scanner among
        // them, and would wait on that one for ever: the check is for
        // memory, not for this.
        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        expect_run(dir.path, options, c.expected_out, c.expected_err, c.expected_status);
    }
}

INSTANTIATE_TEST_SUITE_P(Loaders, UnderAScanner, testing::ValuesIn(every_loader),
                         case_title<loader>);

// The ring is given up (a submission refused) while opens held by the
// scanner are in flight: they are waited for, so that no descriptor they
// open is left behind, and every file is loaded at its turn.
TEST(UnderAScannerInFlight, RingGivenUpWithOpensInFlightLeavesNothingOpen)
{
#if !defined(ICOMATCH_IO_URING)
    GTEST_SKIP() << "built without io_uring";
#endif
    temp_dir dir;
    const std::vector<std::string> names = make_icons(dir.path, 30);
    scanner scan;
    std::string why_not;
    if (!scan.start(dir.path, {{"", 30, 0}}, &why_not))
        GTEST_SKIP() << "no fanotify scanner here: " << why_not;
    temp_dir counts_dir;
    const std::string counts = counts_dir.path + "/counts";
    child_options options;
    options.env = {"LD_PRELOAD=" + fault_preload(), "ICOMATCH_FAULTS=io_uring_enter#4:fail=EIO",
                   "ICOMATCH_FAULT_COUNTS=" + counts};
    expect_run(dir.path, options, all_matching(names), "", 0);
    std::ifstream in(counts);
    std::string name;
    long count = -1;
    while (in >> name >> count && name != "left_open") {
    }
    EXPECT_EQ(name, "left_open");
    EXPECT_EQ(count, 0) << "descriptors left open";
}

} // namespace
