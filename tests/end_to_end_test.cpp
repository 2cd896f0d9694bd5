// The real binary, run in fresh directories: exact standard output, standard
// error and exit status.
#include "end_to_end_cases.h"
#include "output.h"
#include "test_cases.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using test_cases::PrintTo;

// What a run prints when it lists exactly A.ICO and B.ICO, and they match.
const std::string a_matches_b =
    "Loading 2 icons; please wait...\nComparing icons...\nA.ICO matches B.ICO\n";

class Listing : public testing::TestWithParam<listing_case> {};

TEST_P(Listing, PrintsExactOutputAndStatus)
{
    const listing_case& c = GetParam();
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, c.files));
    expect_run(dir.path, {}, with_line_ends(c.expected_out, output_line_end), "",
               c.expected_status);
}

const std::string long_name = std::string(251, 'n') + ".ico"; // 255 bytes, the most allowed
const std::string utf8_name = "\xc3\xb1"
                              "and\xc3\xba.ICO";

// Pairs of files whose match lines fill the output buffer so that one line
// ends overshoot bytes past its end (0: exactly at its end), then two lines
// more. "Loading" is written before the buffer fills, so the buffer begins
// with the count.
listing_case filling_the_buffer(const char* title, int overshoot)
{
    constexpr std::size_t full_line = 512; // a match line of two 251-byte names
    constexpr std::size_t after = 2;
    const auto line_names = [](std::size_t pair, std::size_t line_length) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "P%05zu_", pair);
        // Each name is PREFIX, x's and "A.ICO" or "B.ICO"; the line holds both
        // and " matches " and "\n".
        const std::size_t xs = line_length - 2 * (std::strlen(prefix) + 5) - 10;
        return std::pair{prefix + std::string(xs / 2, 'x') + "A.ICO",
                         prefix + std::string(xs - xs / 2, 'x') + "B.ICO"};
    };
    // The count has as many digits for any pair count from 500 to 4999.
    const std::string header = " 0000 icons; please wait...\nComparing icons...\n";
    const std::size_t fill = output_buffer_size + overshoot - header.size();
    // Full lines, then two that take what is left, 64 to 319 bytes each:
    // longer than the shortest line (34 bytes), shorter than the longest.
    const std::size_t full_lines = (fill - 2 * 64) / full_line;
    const std::size_t rest = fill - full_lines * full_line;
    std::vector<std::size_t> lengths(full_lines, full_line);
    lengths.push_back(rest / 2);
    lengths.push_back(rest - rest / 2);
    lengths.insert(lengths.end(), after, full_line);

    listing_case c{title, {}, "", 0};
    std::string lines;
    for (std::size_t pair = 0; pair < lengths.size(); ++pair) {
        const auto [first, second] = line_names(pair, lengths[pair]);
        c.files.push_back({first, "contents " + std::to_string(pair)});
        c.files.push_back({second, "contents " + std::to_string(pair)});
        lines += first + " matches " + second + "\n";
    }
    c.expected_out = "Loading " + std::to_string(c.files.size()) +
                     " icons; please wait...\nComparing icons...\n" + lines;
    return c;
}

// The runs that hold here but not on every platform: names that only a
// leading dot hides, names alike but for case, the longest name, and lines
// that fill the output buffer (whose lengths count a one-byte line end).
const std::vector<listing_case> posix_listing_cases = {
    listing_case{"OnlyOtherNames",
                 {{"a.txt", "x"}, {"z.icon", "x"}, {"x.ICO.bak", "x"}, {"ICO", "x"}, {".ICO", "x"}},
                 "Loading\nNo .ICO files found\n",
                 96},
    // Any case matches; the order is by bytes, capitals first.
    listing_case{"MixedCaseInByteOrder",
                 {{"b.ico", "x"}, {"a.ICO", "x"}, {"C.Ico", "x"}, {"A.ico", "y"}},
                 "Loading 4 icons; please wait...\nComparing icons...\n"
                 "C.Ico matches a.ICO\nC.Ico matches b.ico\na.ICO matches b.ico\n",
                 0},
    listing_case{"NamesPrintedAsListed",
                 {{"my icon.ico", "z"}, {utf8_name, "z"}, {long_name, "z"}},
                 "Loading 3 icons; please wait...\nComparing icons...\n"
                 "my icon.ico matches " +
                     long_name + "\n" + "my icon.ico matches " + utf8_name + "\n" + long_name +
                     " matches " + utf8_name + "\n",
                 0},
    // A match line that ends exactly at the end of the output buffer,
    // and lines that end one byte before it and one byte past it.
    filling_the_buffer("LineFillsTheBuffer", 0),
    filling_the_buffer("LineEndsOneByteBeforeTheBufferEnds", -1),
    filling_the_buffer("LineEndsOneBytePastTheBuffer", 1)};

// The runs of every platform (end_to_end_cases.cpp), then those above.
std::vector<listing_case> all_listing_cases()
{
    std::vector<listing_case> cases = listing_cases;
    cases.insert(cases.end(), posix_listing_cases.begin(), posix_listing_cases.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, Listing, testing::ValuesIn(all_listing_cases()),
                         case_title<listing_case>);

// What --help prints, every byte.
const std::string usage =
    "Usage: icomatch\n"
    "       icomatch --help | --version\n"
    "Lists the files of the current directory whose names match *.ICO (any case)\n"
    "and prints \"A matches B\" for each pair whose contents are identical.\n"
    "It takes no arguments: to search another directory, run it there:\n"
    "  (cd DIR && icomatch)\n"
    "Exit status:\n"
    "   0  the run completed, whether or not any pair matched\n"
    "   2  called with other arguments; nothing was searched\n"
    "  95  standard output could not be written\n"
    "  96  no *.ICO file, or the directory could not be listed\n"
    "  97  a file could not be read whole\n"
    "  98  not enough memory\n"
    "  99  a file could not be opened\n"
    "Standard error says why. The manual page says more: man icomatch\n";

// What a call with arguments it does not take gets, alone on standard error.
const std::string refusal = "icomatch: it takes no arguments but --help or --version; to search "
                            "DIR: (cd DIR && icomatch)\n";

// Beside A.ICO and B.ICO, which match: a subdirectory whose files match too.
// A call that searched this directory, or the one it named, would print
// their pairs.
const char* const subdirectory_with_a_pair =
    "mkdir somedir && printf other >somedir/C.ICO && printf other >somedir/D.ICO";

struct run_case {
    const char* title;
    file_list files;
    std::string prepare; // shell command run in the directory first, or ""
    child_options options;
    std::string expected_out;
    std::string expected_err;
    int expected_status;
    // Why the case cannot run under AddressSanitizer, or nullptr.
    const char* not_under_asan = nullptr;
    // Why the case is not run under an emulator, or nullptr.
    const char* not_emulated = nullptr;
    // Where the case's directory is made when that directory exists, or
    // nullptr: the system's temporary directory.
    const char* parent = nullptr;
};

class EndToEnd : public testing::TestWithParam<run_case> {};

TEST_P(EndToEnd, PrintsExactOutputAndStatus)
{
    const run_case& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.not_under_asan != nullptr)
        GTEST_SKIP() << c.not_under_asan;
#endif
#if defined(ICOMATCH_EMULATOR)
    if (c.not_emulated != nullptr)
        GTEST_SKIP() << c.not_emulated;
    if (c.options.address_space_limit != RLIM_INFINITY)
        GTEST_SKIP() << "qemu-user ignores an address space limit (setrlimit RLIMIT_AS succeeds "
                        "and does nothing), so the limit this case sets cannot hold";
#endif
    const bool in_parent = c.parent != nullptr && std::filesystem::is_directory(c.parent);
    temp_dir dir = in_parent ? temp_dir(c.parent) : temp_dir();
    ASSERT_TRUE(prepare_dir(dir.path, c.files, c.prepare));
    expect_run(dir.path, c.options, c.expected_out, c.expected_err, c.expected_status);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EndToEnd,
    testing::Values(
        // The bundled samples, copied as they are.
        run_case{"SampleDirectory",
                 {},
                 std::string("cp -R '") + ICOMATCH_EXAMPLES + "/.' .",
                 {},
                 "Loading 5 icons; please wait...\nComparing icons...\n"
                 "RED.ICO matches Red copy.ico\n",
                 "",
                 0},
        run_case{"ListsOnlyVisibleRegularFiles",
                 {{"A.ICO", "icon"},
                  {"B.ICO", "icon"},
                  {".HIDDEN.ICO", "icon"},
                  {"x.ICO.bak", "icon"},
                  {"z.icon", "icon"}},
                 "mkdir DIR.ICO && printf icon >DIR.ICO/IN.ICO && mkfifo pipe.ICO && "
                 "ln -s A.ICO LINK.ICO && ln -s nowhere DANGLING.ICO && "
                 "{ mknod null.ICO c 1 3 2>/dev/null || "
                 "echo 'note: no device node made here (needs root), so none is listed either'; }",
                 {},
                 a_matches_b,
                 "",
                 0},
        // --help and --version print their text and search nothing.
        run_case{"HelpPrintsUsageAndSearchesNothing",
                 a_and_b_same,
                 subdirectory_with_a_pair,
                 {.args = {"--help"}},
                 usage,
                 "",
                 0},
        run_case{"VersionPrintsVersionAndSearchesNothing",
                 a_and_b_same,
                 subdirectory_with_a_pair,
                 {.args = {"--version"}},
                 "icomatch " ICOMATCH_VERSION "\n",
                 "",
                 0},
        // Help that could not be written is a lost output, as a run's is.
        run_case{"HelpIntoAFullDiskEndsWith95",
                 {},
                 "",
                 {.args = {"--help"}, .output = child_output::full_device},
                 "",
                 "Cannot write output\n",
                 95},
        // A file the user may read but not write loads like any other.
        run_case{"LoadsReadOnlyFiles",
                 a_and_b_same,
                 "chmod 0444 A.ICO B.ICO",
                 {.ordinary_user = true},
                 a_matches_b,
                 "",
                 0},
        run_case{"FileThatCannotBeOpenedEndsWith99",
                 {{"A.ICO", "icon"}, {"B.ICO", "icon"}, {"C.ICO", "icon"}},
                 "chmod 0 B.ICO",
                 {.ordinary_user = true},
                 "Loading 3 icons; please wait...\nCannot open B.ICO\n",
                 "icomatch: cannot open B.ICO: Permission denied\n",
                 99},
        // A directory that cannot be listed prints what an empty one prints,
        // and says why on standard error.
        run_case{"UnreadableDirectoryEndsWith96",
                 {{"A.ICO", "icon"}},
                 "chmod 0311 .",
                 {.ordinary_user = true},
                 "Loading\nNo .ICO files found\n",
                 "icomatch: cannot list the current directory: Permission denied\n",
                 96},
        run_case{"DirectoryWithNoPermissionEndsWith96",
                 {{"A.ICO", "icon"}},
                 "",
                 {.ordinary_user = true, .working_dir_mode = 0},
                 "Loading\nNo .ICO files found\n",
                 "icomatch: cannot list the current directory: Permission denied\n",
                 96},
        // Sparse: takes no disk space, yet its contents cannot fit under the limit.
        run_case{"ContentsThatCannotBeGivenMemoryEndWith98",
                 a_and_b_same,
                 "truncate -s 4G A.ICO",
                 {.address_space_limit = 512ULL << 20},
                 "Loading 2 icons; please wait...\nCannot allocate space\n",
                 "icomatch: cannot load A.ICO: no memory for its 4294967296 bytes\n",
                 98,
                 "AddressSanitizer reserves more address space than the limit this case sets"},
        // The table takes a 64 MiB region and A.ICO a grown one of 128 MiB;
        // the next grown one (256 MiB) cannot fit under the limit, but the
        // least region that holds B.ICO (66 MiB) can: the run completes.
        run_case{"LeastRegionThatHoldsAFileIsTriedUnderALimit",
                 {},
                 "truncate -s 65M A.ICO B.ICO",
                 {.address_space_limit = 300ULL << 20},
                 a_matches_b,
                 "",
                 0,
                 "AddressSanitizer reserves more address space than the limit this case sets"},
        // Past 2 GiB, more than one read of the system's can move: the two
        // files differ only in their last byte. Holds 4 GiB of memory, and
        // is given most of the watchdog's time to fill it on a busy machine.
        // The files are made in memory (/dev/shm, where there is one): on a
        // disk's file system the holes read fill 4 GiB of cache pages, 25 to
        // 43 s of kernel time on two busy cores, against 2 s in memory.
        run_case{"FilesOverTwoGibibytesAreReadWhole",
                 {},
                 "truncate -s 2G A.ICO B.ICO && printf x >>A.ICO && printf y >>B.ICO",
                 {.time_limit = 45},
                 "Loading 2 icons; please wait...\nComparing icons...\n",
                 "",
                 0,
                 "AddressSanitizer slows the ring's 4 GiB of reads, with other cases beside "
                 "them, to most of the 45 s allowed; the reads it checks are the same portable "
                 "code in the g++ and clang builds, where the case runs",
                 "filling 4 GiB takes most of a minute emulated; the read loop it checks is "
                 "portable code, run natively on every build that is not emulated",
                 "/dev/shm"}),
    case_title<run_case>);

// The calls every platform refuses (end_to_end_cases.cpp), and /?, which is
// Windows' way to ask for help: here it is an argument like any other.
std::vector<refused_case> all_refused_arguments()
{
    std::vector<refused_case> cases = refused_arguments;
    cases.push_back(refused_case{"WindowsHelpSwitch", {"/?"}});
    return cases;
}

class Refused : public testing::TestWithParam<refused_case> {};

TEST_P(Refused, SaysSoOnStandardErrorAndEndsWith2)
{
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, a_and_b_same, subdirectory_with_a_pair));
    child_options options;
    options.args = GetParam().args;
    expect_run(dir.path, options, "", refusal, 2);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Refused, testing::ValuesIn(all_refused_arguments()),
                         case_title<refused_case>);

// Beyond the 16-bit counts of older tools: every file is counted and compared.
// Most files are empty, which keeps the 2.45 billion pairs cheap to check.
TEST(EndToEnd, CountsAndComparesSeventyThousandFiles)
{
    temp_dir dir;
    char name[32];
    for (int i = 0; i < 70000; ++i) {
        std::snprintf(name, sizeof name, "%05d.ICO", i);
        write_file(dir.path, name, "");
    }
    write_file(dir.path, "00000.ICO", "edge");
    write_file(dir.path, "65536.ICO", "edge");
    write_file(dir.path, "69999.ICO", "last");
    write_file(dir.path, "zz.ICO", "last");
    // More than the usual limit, for a slow machine or the sanitizers; a
    // search gone wrong still fails within the watchdog's minute.
    child_options options;
    options.time_limit = 30;
    expect_run(dir.path, options,
               "Loading 70001 icons; please wait...\nComparing icons...\n"
               "00000.ICO matches 65536.ICO\n69999.ICO matches zz.ICO\n",
               "", 0);
}

struct file_state {
    std::string bytes;
    struct stat st;
};

file_state state_of(const std::string& path)
{
    file_state state;
    std::ifstream file(path, std::ios::binary);
    state.bytes.assign(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(lstat(path.c_str(), &state.st), 0);
    return state;
}

TEST(EndToEnd, LeavesFilesAsTheyWere)
{
    temp_dir dir;
    write_file(dir.path, "A.ICO", "icon bytes");
    write_file(dir.path, "B.ICO", "icon bytes");
    write_file(dir.path, "C.ICO", std::string(5000, '\x7f'));
    ASSERT_EQ(chmod((dir.path + "/C.ICO").c_str(), 0444), 0);
    const std::vector<std::string> names{"A.ICO", "B.ICO", "C.ICO"};
    std::vector<file_state> before;
    for (const std::string& name : names)
        before.push_back(state_of(dir.path + "/" + name));

    expect_run(dir.path, {},
               "Loading 3 icons; please wait...\nComparing icons...\nA.ICO matches B.ICO\n", "", 0);

    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const file_state after = state_of(dir.path + "/" + names[i]);
        EXPECT_EQ(after.bytes, before[i].bytes);
        EXPECT_EQ(after.st.st_mode, before[i].st.st_mode);
        EXPECT_EQ(after.st.st_size, before[i].st.st_size);
        EXPECT_EQ(after.st.st_mtim.tv_sec, before[i].st.st_mtim.tv_sec);
        EXPECT_EQ(after.st.st_mtim.tv_nsec, before[i].st.st_mtim.tv_nsec);
        EXPECT_EQ(after.st.st_ctim.tv_sec, before[i].st.st_ctim.tv_sec);
        EXPECT_EQ(after.st.st_ctim.tv_nsec, before[i].st.st_ctim.tv_nsec);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path))
        ++entries;
    EXPECT_EQ(entries, names.size());
}

} // namespace
