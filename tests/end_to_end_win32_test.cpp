// The real icomatch.exe, run in fresh directories through CreateProcessW:
// exact standard output (CRLF line ends), standard error and exit status. The
// runs every platform makes alike come from end_to_end_cases.cpp; the table
// here holds what is Windows' own: attributes, look-alike names the system
// matches, device names, UTF-16 names and closed outputs.
#include "dir_listing.h"
#include "end_to_end_cases.h"
#include "output.h"
#include "test_cases.h"
#include "test_lines.h"
#include "test_support_win32.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

using test_cases::PrintTo;

// The runs every platform makes alike (end_to_end_cases.cpp), with this
// platform's line end.
class Listing : public testing::TestWithParam<listing_case> {};

TEST_P(Listing, PrintsExactOutputAndStatus)
{
    const listing_case& c = GetParam();
    temp_dir dir;
    for (const auto& [name, bytes] : c.files)
        write_file(dir.path, name, bytes);
    const child_result result = run_icomatch_in(dir.path);
    EXPECT_TRUE(same_lines(result.out, with_line_ends(c.expected_out, output_line_end)));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, static_cast<unsigned long>(c.expected_status));
}

INSTANTIATE_TEST_SUITE_P(Runs, Listing, testing::ValuesIn(listing_cases), case_title<listing_case>);

struct file_spec {
    std::string name;
    std::string bytes;
    DWORD attributes = 0; // set through the Windows API once the file is written
};

struct run_case {
    const char* title;
    std::vector<file_spec> files;
    std::string expected_out;
    unsigned long expected_status;
    std::string expected_err = "";
    child_output output = child_output::captured;
};

void prepare(const temp_dir& dir, const std::vector<file_spec>& files)
{
    for (const file_spec& file : files) {
        write_file(dir.path, file.name, file.bytes);
        if (file.attributes != 0) {
            ASSERT_TRUE(SetFileAttributesW(wide_path(dir.path, file.name).c_str(), file.attributes))
                << file.name;
        }
    }
}

class Windows : public testing::TestWithParam<run_case> {};

TEST_P(Windows, PrintsExactOutputAndStatus)
{
    const run_case& c = GetParam();
    temp_dir dir;
    prepare(dir, c.files);
    const child_result result = run_icomatch_in(dir.path, c.output);
    EXPECT_TRUE(same_lines(result.out, c.expected_out));
    EXPECT_EQ(result.err, c.expected_err);
    EXPECT_EQ(result.status, c.expected_status);
}

const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac"; // two CJK ideographs
const std::string e_acute = "\xc3\xa9";
// A code point above the surrogates, and one that needs a surrogate pair: in
// UTF-16 order the pair would come first, in byte order it comes last.
const std::string private_use = "\xee\x80\x80";
const std::string emoji = "\xf0\x9f\x98\x80";
// 244 bytes; a Linux file system under wine holds no more than 255.
std::string long_cjk_name()
{
    std::string name;
    for (int i = 0; i < 40; ++i)
        name += cjk;
    return name + ".ico";
}

const DWORD hidden = FILE_ATTRIBUTE_HIDDEN;
const DWORD system_file = FILE_ATTRIBUTE_SYSTEM;
const DWORD read_only = FILE_ATTRIBUTE_READONLY;

INSTANTIATE_TEST_SUITE_P(
    Runs, Windows,
    testing::Values(
        run_case{"AttributesDecide",
                 {{"A.ICO", "icon"},
                  {"H.ICO", "icon", hidden},
                  {"S.ICO", "icon", system_file},
                  {"R.ICO", "icon", read_only},
                  {".dot.ico", "icon"}},
                 "Loading 3 icons; please wait...\r\nComparing icons...\r\n"
                 ".dot.ico matches A.ICO\r\n.dot.ico matches R.ICO\r\nA.ICO matches R.ICO\r\n",
                 0},
        run_case{"OnlyHiddenOrSystem",
                 {{"H.ICO", "icon", hidden}, {"S.ICO", "icon", system_file}},
                 "Loading\r\nNo .ICO files found\r\n",
                 96},
        // The system's own "*.ICO" also matches names whose short 8.3 name
        // ends in .ICO, and names with a trailing dot; none of these may be
        // listed.
        run_case{"LookAlikesNotListed",
                 {{"A.ICO", "icon"},
                  {"x.icon", "icon"},
                  {"longer name.icox", "icon"},
                  {"y.ico~", "icon"},
                  {"A.ICO.bak", "icon"},
                  {"trail.ICO.", "icon"},
                  {"ICO", "icon"},
                  {"xico", "icon"},
                  {"B.ICO", "icon"}},
                 "Loading 2 icons; please wait...\r\nComparing icons...\r\nA.ICO matches B.ICO\r\n",
                 0},
        // Device names are ordinary file names once the path is a full one.
        run_case{"DeviceNamesAreFiles",
                 {{"CON.ICO", "icon"}, {"NUL.ico", "icon"}, {"aux.ico", "other"}},
                 "Loading 3 icons; please wait...\r\nComparing icons...\r\n"
                 "CON.ICO matches NUL.ico\r\n",
                 0},
        run_case{"Utf8NamesInByteOrder",
                 {{emoji + ".ico", "z"},
                  {private_use + ".ICO", "z"},
                  {cjk + ".ico", "z"},
                  {e_acute + "t" + e_acute + ".ICO", "z"}},
                 "Loading 4 icons; please wait...\r\nComparing icons...\r\n" + e_acute + "t" +
                     e_acute + ".ICO matches " + cjk + ".ico\r\n" + e_acute + "t" + e_acute +
                     ".ICO matches " + private_use + ".ICO\r\n" + e_acute + "t" + e_acute +
                     ".ICO matches " + emoji + ".ico\r\n" + cjk + ".ico matches " + private_use +
                     ".ICO\r\n" + cjk + ".ico matches " + emoji + ".ico\r\n" + private_use +
                     ".ICO matches " + emoji + ".ico\r\n",
                 0},
        run_case{"LongMultibyteName",
                 {{"A.ICO", "z"}, {long_cjk_name(), "z"}},
                 "Loading 2 icons; please wait...\r\nComparing icons...\r\nA.ICO matches " +
                     long_cjk_name() + "\r\n",
                 0},
        run_case{"ClosedOutput",
                 {{"A.ICO", "icon"}, {"B.ICO", "icon"}},
                 "",
                 95,
                 "Cannot write output\r\n",
                 child_output::closed},
        run_case{"VanishedReader",
                 {{"A.ICO", "icon"}, {"B.ICO", "icon"}},
                 "",
                 95,
                 "Cannot write output\r\n",
                 child_output::vanished}),
    case_title<run_case>);

TEST(WindowsEndToEnd, SampleDirectory)
{
    const child_result result = run_icomatch_in(examples_dir());
    EXPECT_TRUE(same_lines(result.out, "Loading 5 icons; please wait...\r\nComparing icons...\r\n"
                                       "RED.ICO matches Red copy.ico\r\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0u);
}

TEST(WindowsEndToEnd, DirectoriesAreNotListed)
{
    temp_dir dir;
    write_file(dir.path, "A.ICO", "icon");
    write_file(dir.path, "B.ICO", "icon");
    ASSERT_TRUE(CreateDirectoryW(wide_path(dir.path, "D.ICO").c_str(), nullptr));
    const child_result result = run_icomatch_in(dir.path);
    EXPECT_TRUE(same_lines(
        result.out,
        "Loading 2 icons; please wait...\r\nComparing icons...\r\nA.ICO matches B.ICO\r\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0u);
}

// A file another process holds without sharing cannot be opened: its open
// is made again for 5 s, as the error policy says for a call that would
// wait, then the run ends at its turn with 99, and says why in the
// system's words. names are written in listing order, each holding the same
// bytes; held is the one held.
void expect_held_file_ends_the_run(const std::vector<std::string>& names, const std::string& held)
{
    temp_dir dir;
    for (const std::string& name : names)
        write_file(dir.path, name, "icon");
    const HANDLE handle = CreateFileW(wide_path(dir.path, held).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const child_result result = run_icomatch_in(dir.path);
    CloseHandle(handle);
    char reason[512];
    describe_listing_error(ERROR_SHARING_VIOLATION, reason, sizeof reason);
    EXPECT_TRUE(same_lines(result.out, "Loading " + std::to_string(names.size()) +
                                           " icons; please wait...\r\nCannot open " + held +
                                           "\r\n"));
    EXPECT_EQ(result.err, "icomatch: cannot open " + held + ": " + std::string(reason) + "\r\n");
    EXPECT_EQ(result.status, 99u);
}

TEST(WindowsEndToEnd, FileHeldWithoutSharingEndsWith99AndSaysWhy)
{
    expect_held_file_ends_the_run({"A.ICO", "B.ICO", "C.ICO"}, "B.ICO");
}

// A file held without sharing for a second (well inside the policy's 5 s,
// on any machine) is waited for, as a lease is on Linux.
TEST(WindowsEndToEnd, FileHeldWithoutSharingForAMomentIsWaitedFor)
{
    temp_dir dir;
    for (const char* name : {"A.ICO", "B.ICO", "C.ICO"})
        write_file(dir.path, name, "icon");
    const HANDLE handle = CreateFileW(wide_path(dir.path, "B.ICO").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::thread holder([handle] {
        Sleep(1000);
        CloseHandle(handle);
    });
    const child_result result = run_icomatch_in(dir.path);
    holder.join();
    EXPECT_TRUE(same_lines(result.out, "Loading 3 icons; please wait...\r\nComparing icons...\r\n"
                                       "A.ICO matches B.ICO\r\nA.ICO matches C.ICO\r\n"
                                       "B.ICO matches C.ICO\r\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0u);
}

// The same, for a name beyond ASCII: into a pipe, standard error gets the
// name's UTF-8 bytes and CR LF.
TEST(WindowsEndToEnd, ReasonForANameBeyondAsciiIsUtf8IntoAPipe)
{
    const std::string name = "\xc3\x89t\xc3\xa9 \xe6\x97\xa5.ICO"; // "Été 日.ICO"
    expect_held_file_ends_the_run({"A.ICO", name}, name);
}

// icomatch.exe given args, each passed as one quoted argument (none holds a
// quote or ends in a backslash), in dir.
child_result run_icomatch_with(const std::string& dir, const std::vector<std::string>& args,
                               child_output output = child_output::captured)
{
    std::wstring binary = test_program();
    binary.erase(binary.find_last_of(L'\\') + 1);
    for (const char* c = ICOMATCH_BINARY_FROM_TESTS; *c != '\0'; ++c)
        binary += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    std::wstring command_line;
    for (const std::string& arg : args) {
        if (!command_line.empty())
            command_line += L' ';
        command_line += L'"' + std::wstring(arg.begin(), arg.end()) + L'"';
    }
    return run_program_in(dir, binary, command_line, output, 60000);
}

// What /? and --help print, every byte; and the one line a call with
// arguments it does not take gets on standard error.
const std::string usage =
    "Usage: icomatch\r\n"
    "       icomatch /? | --help | --version\r\n"
    "Lists the files of the current folder whose names end in .ICO (any case)\r\n"
    "and prints \"A matches B\" for each pair whose contents are identical.\r\n"
    "It takes no arguments: to search another folder, change to it first:\r\n"
    "  cd FOLDER\r\n"
    "  icomatch\r\n"
    "Exit status:\r\n"
    "   0  the run completed, whether or not any pair matched\r\n"
    "   2  called with other arguments; nothing was searched\r\n"
    "  95  standard output could not be written\r\n"
    "  96  no .ICO file, or the folder could not be listed\r\n"
    "  97  a file could not be read whole\r\n"
    "  98  not enough memory\r\n"
    "  99  a file could not be opened\r\n"
    "Standard error says why. README.txt, beside icomatch.exe in its zip, says more.\r\n";
const std::string refusal = "icomatch: it takes no arguments but /?, --help or --version; to "
                            "search FOLDER: cd FOLDER, then icomatch\r\n";

// A.ICO and B.ICO, which match, and a subfolder whose files match too: a
// call that searched this folder, or the one it named, would print their
// pairs.
void prepare_folder_with_pairs(const temp_dir& dir)
{
    write_file(dir.path, "A.ICO", "icon");
    write_file(dir.path, "B.ICO", "icon");
    ASSERT_TRUE(CreateDirectoryW(wide_path(dir.path, "somedir").c_str(), nullptr));
    write_file(dir.path, "somedir\\C.ICO", "other");
    write_file(dir.path, "somedir\\D.ICO", "other");
}

struct accepted_case {
    const char* title;
    std::vector<std::string> args;
    std::string expected_out;
};

class Accepted : public testing::TestWithParam<accepted_case> {};

TEST_P(Accepted, PrintsItsTextAndSearchesNothing)
{
    temp_dir dir;
    prepare_folder_with_pairs(dir);
    const child_result result = run_icomatch_with(dir.path, GetParam().args);
    EXPECT_EQ(result.out, GetParam().expected_out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Accepted,
    testing::Values(accepted_case{"WindowsHelpSwitch", {"/?"}, usage},
                    accepted_case{"Help", {"--help"}, usage},
                    accepted_case{"Version", {"--version"}, "icomatch " ICOMATCH_VERSION "\r\n"}),
    case_title<accepted_case>);

// The calls every platform refuses (end_to_end_cases.cpp), and the other
// ways Windows programs are asked for help, none of them taken here.
std::vector<refused_case> all_refused_arguments()
{
    std::vector<refused_case> cases = refused_arguments;
    cases.push_back(refused_case{"DashQuestionMark", {"-?"}});
    cases.push_back(refused_case{"SlashH", {"/h"}});
    cases.push_back(refused_case{"WindowsHelpSwitchAndVersion", {"/?", "--version"}});
    return cases;
}

class Refused : public testing::TestWithParam<refused_case> {};

TEST_P(Refused, SaysSoOnStandardErrorAndEndsWith2)
{
    temp_dir dir;
    prepare_folder_with_pairs(dir);
    const child_result result = run_icomatch_with(dir.path, GetParam().args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, refusal);
    EXPECT_EQ(result.status, 2u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Refused, testing::ValuesIn(all_refused_arguments()),
                         case_title<refused_case>);

// Help that could not be written is a lost output, as a run's is.
TEST(WindowsEndToEnd, HelpIntoAClosedOutputEndsWith95)
{
    temp_dir dir;
    const child_result result = run_icomatch_with(dir.path, {"--help"}, child_output::closed);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Cannot write output\r\n");
    EXPECT_EQ(result.status, 95u);
}

child_result held_result;
std::string held_dir;

// A child that keeps its output open and never ends is ended at its limit,
// and what it wrote is kept: the harness never waits on its pipes alone.
TEST(WindowsHarness, ChildThatKeepsItsOutputOpenIsEndedAtItsLimit)
{
    temp_dir dir;
    held_dir = dir.path;
    const ULONGLONG start = GetTickCount64();
    EXPECT_NONFATAL_FAILURE(held_result =
                                run_program_in(held_dir, test_program(), L"--hold-output-open",
                                               child_output::captured, 2000),
                            "was ended");
    EXPECT_LT(GetTickCount64() - start, 30000u);
    EXPECT_TRUE(held_result.timed_out);
    EXPECT_EQ(held_result.out, "held\n");
    EXPECT_EQ(held_result.status, 142u);
}

} // namespace
