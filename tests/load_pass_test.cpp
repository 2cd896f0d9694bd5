// The loading pass as the real binary makes it, on every loader: files in
// flight through io_uring, the plain calls reading ahead once the files are
// found cold, and one file at a time. Each loader's output is held line by
// line against one file at a time, on directories of several windows, on
// files in memory and on files that are not; and the fault library counts
// the steps each makes, so that a loader that stops hinting, probing as it
// should or keeping files in flight is caught however fast the machine is.
#include "test_cases.h"
#include "test_loaders.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using test_cases::PrintTo;

// Three windows of files in flight and more (the window of files opened
// ahead is smaller still), of several lengths; equal contents 23 and 46
// files apart, so that pairs straddle every window's edge.
constexpr int file_count = 3 * 64 + 21;

std::vector<std::string> make_directory(const std::string& dir)
{
    std::vector<std::string> names;
    for (int i = 0; i < file_count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "I%d.ICO", 1000 + i);
        names.emplace_back(name);
        const int kind = i % 23;
        write_file(dir, names.back(),
                   kind == 0 ? std::string() : std::string(kind * 211 % 9000, char('a' + kind)));
    }
    return names;
}

// Whether any page of the file at path is in memory.
bool any_page_in_memory(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return true;
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages((static_cast<std::size_t>(st.st_size) + page - 1) / page);
    const bool answered = mincore(map, static_cast<std::size_t>(st.st_size), pages.data()) == 0;
    munmap(map, static_cast<std::size_t>(st.st_size));
    return !answered ||
           std::any_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// Drops the files' pages from memory, as bench/run.sh -C does, and says
// whether it could: a file system that keeps files in memory only (tmpfs)
// cannot drop them.
[[nodiscard]] bool make_cold(const std::string& dir, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
        if (any_page_in_memory(path))
            return false;
    }
    return true;
}

std::map<std::string, long> read_counts(const std::string& path)
{
    std::map<std::string, long> counts;
    std::ifstream in(path);
    std::string name;
    long count = 0;
    while (in >> name >> count)
        counts[name] = count;
    return counts;
}

struct counted_run {
    child_result result;
    std::map<std::string, long> counts;
};

counted_run run_counted(const std::string& dir, const loader& chosen,
                        rlim_t open_files = RLIM_INFINITY, rlim_t stack = RLIM_INFINITY)
{
    temp_dir counts_dir;
    const std::string counts_path = counts_dir.path + "/counts";
    child_options options;
    std::string faults = "ICOMATCH_FAULTS=";
    faults.append(chosen.faults);
    options.env = {"LD_PRELOAD=" + fault_preload(), faults, "ICOMATCH_FAULT_COUNTS=" + counts_path};
    options.open_files_limit = open_files;
    options.stack_limit = stack;
    counted_run run{run_icomatch_in(dir, options), {}};
    run.counts = read_counts(counts_path);
    return run;
}

// qemu-user cannot say whether a file is in memory (its preadv2 refuses
// RWF_NOWAIT), and the loader reads ahead where that cannot be told: under
// it, files in memory are hinted too.
#if defined(ICOMATCH_EMULATOR)
constexpr bool under_an_emulator = true;
#else
constexpr bool under_an_emulator = false;
#endif

long count_of(const counted_run& run, const char* name)
{
    const auto found = run.counts.find(name);
    return found == run.counts.end() ? -1 : found->second;
}

struct differential_case {
    const char* title;
    loader tested;
    // The files' pages are dropped from memory first: the case is skipped
    // where the file system cannot drop them.
    bool cold;
    // The tested loader hints files ahead of their turns: it found them, or
    // took them as, not in memory.
    bool hints;
};

class LoadingPass : public testing::TestWithParam<differential_case> {};

TEST_P(LoadingPass, PrintsWhatOneFileAtATimePrints)
{
    const differential_case& c = GetParam();
#if !defined(ICOMATCH_IO_URING)
    if (c.tested.needs_ring)
        GTEST_SKIP() << "built without io_uring";
#endif
    temp_dir dir;
    const std::vector<std::string> names = make_directory(dir.path);
    const counted_run reference = run_counted(dir.path, one_at_a_time);
    ASSERT_EQ(reference.result.status, 0);
    ASSERT_GT(reference.result.out.size(), std::size_t{1000});
    if (c.cold && !make_cold(dir.path, names))
        GTEST_SKIP() << "the files' pages cannot be dropped from memory here (" << dir.path
                     << " is on a file system that keeps them, such as tmpfs)";
    const counted_run tested = run_counted(dir.path, c.tested);
    EXPECT_TRUE(same_lines(tested.result.out, reference.result.out));
    EXPECT_EQ(tested.result.err, "");
    EXPECT_EQ(tested.result.status, 0);
    if (c.hints) {
        EXPECT_GT(count_of(tested, "posix_fadvise"), 0);
    } else if (!under_an_emulator) {
        EXPECT_EQ(count_of(tested, "posix_fadvise"), 0);
    }
}

// The probe finds the cold files without the ring, and reads them ahead;
// taken as cold, files in memory are read ahead too. In flight, the ring
// reads small files itself, and hints none.
INSTANTIATE_TEST_SUITE_P(
    Loaders, LoadingPass,
    testing::Values(differential_case{"InFlightWarm", in_flight, false, false},
                    differential_case{"InFlightCold", in_flight, true, false},
                    differential_case{"WithoutRingWarm", without_ring, false, false},
                    differential_case{"WithoutRingCold", without_ring, true, true},
                    differential_case{"ReadingAheadOnWarmFiles", reading_ahead, false, true}),
    case_title<differential_case>);

// The steps each loader makes: every file opened once and read whole; in
// flight, no hint and no probe, and a full window; reading ahead, every
// file after the first probed one hinted, the probe asked without waiting;
// one at a time, a probe every 64 files that are not empty.
TEST(LoadingPassSteps, InFlight)
{
#if !defined(ICOMATCH_IO_URING)
    GTEST_SKIP() << "built without io_uring";
#endif
    temp_dir dir;
    make_directory(dir.path);
    const counted_run run = run_counted(dir.path, in_flight);
    ASSERT_EQ(run.result.status, 0);
    EXPECT_EQ(count_of(run, "io_uring_setup"), 1);
    EXPECT_EQ(count_of(run, "open"), file_count);
    EXPECT_EQ(count_of(run, "fstat"), file_count);
    EXPECT_GE(count_of(run, "read"), file_count);
    EXPECT_LE(count_of(run, "read"), 2 * file_count);
    // Every file's, and standard output's.
    EXPECT_EQ(count_of(run, "close"), file_count + 1);
    EXPECT_EQ(count_of(run, "posix_fadvise"), 0);
    EXPECT_EQ(count_of(run, "preadv2"), 0);
    // The window kept full: more steps in flight at once than half its
    // files (each file's check is made on the thread).
    EXPECT_GT(count_of(run, "most_in_flight"), 32);
    EXPECT_LE(count_of(run, "most_in_flight"), 64);
    EXPECT_EQ(count_of(run, "most_open"), 0);
}

TEST(LoadingPassSteps, ReadingAhead)
{
    temp_dir dir;
    make_directory(dir.path);
    const counted_run run = run_counted(dir.path, reading_ahead);
    ASSERT_EQ(run.result.status, 0);
    EXPECT_EQ(count_of(run, "open"), file_count);
    // The first file is empty and never probed: the second is, and every
    // file after it is hinted.
    EXPECT_EQ(count_of(run, "posix_fadvise"), file_count - 2);
    EXPECT_EQ(count_of(run, "preadv2"), 1);
    EXPECT_EQ(count_of(run, "preadv2_nowait"), 1);
    // The file at its turn and 16 ahead of it.
    EXPECT_EQ(count_of(run, "most_open"), 17);
    EXPECT_EQ(count_of(run, "most_in_flight"), 0);
}

// A file system that cannot say whether a page is in memory (a share, most
// often) is read ahead.
TEST(LoadingPassSteps, ReadingAheadWhereTheProbeCannotBeAnswered)
{
    temp_dir dir;
    make_directory(dir.path);
    const counted_run run =
        run_counted(dir.path, {"", "io_uring_setup:fail=ENOSYS;preadv2:fail=EOPNOTSUPP", false});
    ASSERT_EQ(run.result.status, 0);
    EXPECT_EQ(count_of(run, "posix_fadvise"), file_count - 2);
    EXPECT_EQ(count_of(run, "most_open"), 17);
}

TEST(LoadingPassSteps, OneAtATime)
{
    temp_dir dir;
    make_directory(dir.path);
    const counted_run run = run_counted(dir.path, one_at_a_time);
    ASSERT_EQ(run.result.status, 0);
    EXPECT_EQ(count_of(run, "open"), file_count);
    EXPECT_EQ(count_of(run, "posix_fadvise"), 0);
    const long not_empty = file_count - (file_count + 22) / 23;
    EXPECT_EQ(count_of(run, "preadv2"), (not_empty + 63) / 64);
    EXPECT_EQ(count_of(run, "preadv2_nowait"), count_of(run, "preadv2"));
    EXPECT_EQ(count_of(run, "most_open"), 1);
}

// Under `ulimit -n 16` every loader completes with the output it has with
// any number, and holds the window to what descriptors are left: a loader
// that went on asking for more would make an open for nearly every file it
// tried ahead.
TEST(LoadingPassSteps, UnderSixteenDescriptors)
{
    temp_dir dir;
    make_directory(dir.path);
    const counted_run reference = run_counted(dir.path, one_at_a_time);
    ASSERT_EQ(reference.result.status, 0);
    for (const loader& tested : {reading_ahead, in_flight}) {
        SCOPED_TRACE(tested.title);
#if !defined(ICOMATCH_IO_URING)
        if (tested.needs_ring)
            continue;
#endif
        const counted_run run = run_counted(dir.path, tested, 16);
        EXPECT_TRUE(same_lines(run.result.out, reference.result.out));
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_LE(count_of(run, "open"), file_count + 64);
        EXPECT_LE(count_of(run, "most_open"), 16);
    }
}

// One descriptor free (the least limit on open files under which one file
// at a time completes: the child inherits some), which the ring's own takes
// where there is one, and a stack of 64 KiB (`ulimit -s 64`): every loader
// gives what one file at a time gives without either limit. Then two free,
// with the ring.
TEST(LoadingPassSteps, UnderFewDescriptorsOrASmallStack)
{
    temp_dir dir;
    make_directory(dir.path);
    const counted_run reference = run_counted(dir.path, one_at_a_time);
    ASSERT_EQ(reference.result.status, 0);
    rlim_t one_free = 4;
    while (one_free < 64 && run_counted(dir.path, one_at_a_time, one_free).result.status != 0)
        ++one_free;
    ASSERT_LT(one_free, 64u);
    for (const loader& tested : {one_at_a_time, reading_ahead, in_flight}) {
        SCOPED_TRACE(tested.title);
#if !defined(ICOMATCH_IO_URING)
        if (tested.needs_ring)
            continue;
#endif
        for (const auto& [open_files, stack] :
             {std::pair<rlim_t, rlim_t>{one_free, RLIM_INFINITY},
              std::pair<rlim_t, rlim_t>{RLIM_INFINITY, 64 << 10}}) {
            SCOPED_TRACE(open_files);
            const counted_run run = run_counted(dir.path, tested, open_files, stack);
            EXPECT_TRUE(same_lines(run.result.out, reference.result.out));
            EXPECT_EQ(run.result.err, "");
            EXPECT_EQ(run.result.status, 0);
        }
    }
#if defined(ICOMATCH_IO_URING)
    // Two free: the ring's own and one for the files, too few for the ring
    // to pay. It is given up, and the plain calls, reading ahead where the
    // probe cannot say what is in memory (a share), hold both: the file at
    // its turn and one ahead.
    const counted_run run =
        run_counted(dir.path, {"", "preadv2:fail=EOPNOTSUPP", true}, one_free + 1);
    EXPECT_TRUE(same_lines(run.result.out, reference.result.out));
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(count_of(run, "most_open"), 2);
#endif
}

} // namespace
