// The real binary with faults injected into its C library calls (see
// fault_injection.c), or with an output that cannot be written: exact
// standard output, standard error and status, and the files as they were.
#include "test_cases.h"
#include "test_loaders.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using test_cases::PrintTo;

const std::string two_counted = "Loading 2 icons; please wait...\n";
const std::string a_matches_b = two_counted + "Comparing icons...\nA.ICO matches B.ICO\n";

struct fault_case {
    const char* title;
    file_list files;
    const char* prepare; // shell command run in the directory first, or ""
    const char* faults;  // ICOMATCH_FAULTS
    std::string expected_out;
    int expected_status;
    const char* expected_err = "";
    // The sanitizer's allocator sits before the injected malloc.
    bool needs_injected_malloc = false;
    // The rule counts mmap calls, and the sanitizer's runtime maps memory
    // of its own: the N-th call is not the tool's N-th.
    bool counts_mmap_calls = false;
    // The run may end with descriptors open: the ring refuses every
    // submission from some point on, so that steps queued then (closes
    // among them) are never made, and the tool cannot know which were.
    bool may_leave_open = false;
};

// Every regular file under dir, by path relative to it, with its bytes.
std::map<std::string, std::string> regular_files(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), dir)] =
            std::string(std::istreambuf_iterator<char>(file), {});
    }
    return files;
}

// Runs the case with faults_before ahead of its own rules.
void check_fault_case(const fault_case& c, const std::string& faults_before)
{
#if defined(__SANITIZE_ADDRESS__)
    if (c.needs_injected_malloc)
        GTEST_SKIP() << "AddressSanitizer's malloc is preloaded before the injected one";
    if (c.counts_mmap_calls)
        GTEST_SKIP() << "AddressSanitizer maps memory of its own, which the count of mmap calls "
                        "would take for the tool's";
#endif
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, c.files, c.prepare));
    const std::map<std::string, std::string> before = regular_files(dir.path);

    temp_dir counts_dir;
    const std::string counts = counts_dir.path + "/counts";
    child_options options;
    options.env = {"LD_PRELOAD=" + fault_preload(), "ICOMATCH_FAULTS=" + faults_before + c.faults,
                   "ICOMATCH_FAULT_COUNTS=" + counts};
    expect_run(dir.path, options, c.expected_out, c.expected_err, c.expected_status);
    // A run that completes leaves no descriptor open, whatever the faults
    // made of its steps on the way.
    if (c.expected_status == 0 && !c.may_leave_open) {
        std::ifstream in(counts);
        std::string name;
        long count = 0;
        while (in >> name >> count && name != "left_open") {
        }
        EXPECT_EQ(name, "left_open");
        EXPECT_EQ(count, 0) << "descriptors left open";
    }

    // What the injected commands did to the directory is theirs; every file
    // the tool saw holds the bytes it had.
    const std::map<std::string, std::string> after = regular_files(dir.path);
    for (const auto& [name, bytes] : before) {
        if (after.count(name) != 0 && std::string(c.faults).find(name) == std::string::npos) {
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    }
}

const file_list a_b_c_same = {{"A.ICO", "icon"}, {"B.ICO", "icon"}, {"C.ICO", "icon"}};
const std::string a_b_c_match = "Loading 3 icons; please wait...\nComparing icons...\n"
                                "A.ICO matches B.ICO\nA.ICO matches C.ICO\nB.ICO matches C.ICO\n";

const std::vector<fault_case> fault_cases = {
    // "Loading" is out before the directory is listed: what the run has
    // written by then, read back through its own descriptor.
    fault_case{"LoadingShownBeforeListing", a_and_b_same, "",
               "opendir#1:run=test \"$(cat /proc/$PPID/fd/1)\" = Loading", a_matches_b, 0},
    // The directory changes between the count and the load.
    fault_case{"GrowsWithNamesThatSortFirst", a_and_b_same, "",
               "opendir#2:run=printf icon >0.ICO && printf icon >1.ICO && printf x >2.ICO",
               two_counted + "Comparing icons...\n0.ICO matches 1.ICO\n", 0},
    fault_case{"Shrinks",
               {{"A.ICO", "icon"}, {"B.ICO", "icon"}, {"C.ICO", "icon"}},
               "",
               "opendir#2:run=rm B.ICO",
               "Loading 3 icons; please wait...\nComparing icons...\nA.ICO matches C.ICO\n",
               0},
    fault_case{"IsEmptied", a_and_b_same, "", "opendir#2:run=rm A.ICO B.ICO",
               two_counted + "Comparing icons...\n", 0},
    // A listing that cannot be made: standard output as fixed, and why on
    // standard error.
    fault_case{"FirstListingCannotOpen", a_and_b_same, "", "opendir#1:fail=EACCES",
               "Loading\nNo .ICO files found\n", 96,
               "icomatch: cannot list the current directory: Permission denied\n"},
    fault_case{"FirstListingCannotRead", a_and_b_same, "", "readdir:fail=EIO",
               "Loading\nNo .ICO files found\n", 96,
               "icomatch: cannot list the current directory: Input/output error\n"},
    fault_case{"FirstListingOutOfMemory", a_and_b_same, "", "malloc@opendir#1:fail=ENOMEM",
               "Loading\nNo .ICO files found\n", 96,
               "icomatch: cannot list the current directory: Cannot allocate memory\n", true},
    fault_case{"SecondListingCannotOpen", a_and_b_same, "", "opendir#2:fail=EMFILE",
               two_counted + "Cannot list directory\n", 96,
               "icomatch: cannot list the current directory: Too many open files\n"},
    fault_case{"SecondListingCannotRead", a_and_b_same, "", "readdir@opendir#2:fail=EIO",
               two_counted + "Cannot list directory\n", 96,
               "icomatch: cannot list the current directory: Input/output error\n"},
    fault_case{"SecondListingOutOfMemory", a_and_b_same, "", "malloc@opendir#2:fail=ENOMEM",
               two_counted + "Cannot list directory\n", 96,
               "icomatch: cannot list the current directory: Cannot allocate memory\n", true},
    // Entries without a type, as some file systems give them.
    fault_case{"UntypedEntries", a_and_b_same,
               "printf icon >.HIDDEN.ICO && mkdir DIR.ICO && mkfifo PIPE.ICO && "
               "ln -s A.ICO LINK.ICO && ln -s nowhere DANGLING.ICO",
               "readdir:untyped", a_matches_b, 0},
    // Memory.
    fault_case{"TableCannotBeAllocated", a_and_b_same, "", "mmap:fail=ENOMEM",
               two_counted + "Cannot allocate space\n", 98,
               "icomatch: no memory for the table of 2 icons (16 bytes)\n"},
    // Larger than the first region: the next one, and the smallest that
    // would hold it, are refused.
    fault_case{"RecordCannotBeAllocated", a_and_b_same, "truncate -s 65M A.ICO",
               "mmap@mmap#1:fail=ENOMEM", two_counted + "Cannot allocate space\n", 98,
               "icomatch: cannot load A.ICO: no memory for its 68157440 bytes\n", false, true},
    // Only the grown region is refused: the smallest that holds it is enough.
    fault_case{"RegionGrowthRefused",
               {{"A.ICO", ""}, {"B.ICO", "icon"}, {"C.ICO", "icon"}},
               "truncate -s 65M A.ICO",
               "mmap#2:fail=ENOMEM",
               "Loading 3 icons; please wait...\nComparing icons...\nB.ICO matches C.ICO\n",
               0},
    // Output lost after "Loading" was written: seen only when the rest is
    // written at the end, or only when standard output is closed.
    fault_case{"OutputLostAtTheEnd", a_and_b_same, "", "read#1:stdout=/dev/full", "Loading", 95,
               "Cannot write output\n"},
    fault_case{"OutputLostAtClose", a_and_b_same, "", "close#3:fail=EIO", a_matches_b, 95,
               "Cannot write output\n"},
    // A signal that interrupts a read before it moved a byte: the read
    // is made again.
    fault_case{"ReadInterrupted", a_and_b_same, "", "read#1:fail=EINTR", a_matches_b, 0},
    fault_case{"ReadInterruptedAgainAndAgain",
               {{"A.ICO", "icon bytes"}, {"B.ICO", "icon bytes"}, {"C.ICO", "other"}},
               "",
               "read#1:fail=EINTR;read#2:fail=EINTR;read#4:fail=EINTR;read#6:fail=EINTR",
               "Loading 3 icons; please wait...\nComparing icons...\nA.ICO matches B.ICO\n",
               0},
    // A read that moves fewer bytes than asked, before the length, is
    // followed by another: only a read that moves none ends the file.
    fault_case{"ReadComesShort",
               {{"A.ICO", "icon bytes"}, {"B.ICO", "icon bytes"}},
               "",
               "read#1:short=4",
               a_matches_b,
               0},
    // Every call of a kind from some point on: the same file fails on every
    // loader, whatever the ring made of it before its turn.
    fault_case{"EveryOpenAfterTheFirstRefused", a_b_c_same, "", "open@open#1:fail=EACCES",
               "Loading 3 icons; please wait...\nCannot open B.ICO\n", 99,
               "icomatch: cannot open B.ICO: Permission denied\n"},
    fault_case{"EveryReadAfterTheFirstFails", a_b_c_same, "", "read@read#1:fail=EIO",
               "Loading 3 icons; please wait...\nCannot read B.ICO\n", 97,
               "icomatch: cannot read B.ICO: Input/output error\n"},
    // The error policy (load_pass.h): an interrupted call is made again at
    // most 100 times; one that would wait, every 10 ms for 5 s, and not
    // for ever; two waits of an open, as a lease is broken, then it opens.
    fault_case{"ReadAlwaysInterrupted", a_and_b_same, "", "read:fail=EINTR",
               two_counted + "Cannot read A.ICO\n", 97,
               "icomatch: cannot read A.ICO: Interrupted system call\n"},
    fault_case{"ReadAlwaysWouldWait", a_and_b_same, "", "read:fail=EAGAIN",
               two_counted + "Cannot read A.ICO\n", 97,
               "icomatch: cannot read A.ICO: Resource temporarily unavailable\n"},
    // B grows after it was opened (ahead of its turn, where it is) and
    // before its turn: its length is taken at its turn, and it is read whole.
    fault_case{"GrowsBetweenOpenedAndItsTurn", a_b_c_same, "", "read#1:run=printf more >>B.ICO",
               "Loading 3 icons; please wait...\nComparing icons...\nA.ICO matches C.ICO\n", 0},
    fault_case{"OpenWouldWaitTwice", a_and_b_same, "", "open#1:fail=EAGAIN;open#2:fail=EAGAIN",
               a_matches_b, 0},
    // A name that is no longer a regular file when it is opened.
    fault_case{"NameSwappedForFifo", a_and_b_same, "", "open#2:run=rm B.ICO && mkfifo B.ICO",
               two_counted + "Cannot open B.ICO\n", 99,
               "icomatch: cannot open B.ICO: not a regular file\n"},
    fault_case{"NameSwappedForLinkToSameBytes", a_and_b_same,
               "mkdir keep && printf icon >keep/same",
               "open#2:run=rm B.ICO && ln -s keep/same B.ICO", two_counted + "Cannot open B.ICO\n",
               99, "icomatch: cannot open B.ICO: not a regular file\n"},
    fault_case{"NameSwappedForLinkToDevZero", a_and_b_same, "",
               "open#1:run=rm A.ICO && ln -s /dev/zero A.ICO", two_counted + "Cannot open A.ICO\n",
               99, "icomatch: cannot open A.ICO: not a regular file\n"},
    fault_case{"NameSwappedForDirectory", a_and_b_same, "", "open#2:run=rm B.ICO && mkdir B.ICO",
               two_counted + "Cannot open B.ICO\n", 99,
               "icomatch: cannot open B.ICO: not a regular file\n"},
    // Where io_uring cannot be had, the files are read without it, silently.
    fault_case{"RingCannotBeSetUp", a_and_b_same, "", "io_uring_setup:fail=EPERM", a_matches_b, 0},
    fault_case{"RingStepsCannotBeProbed", a_and_b_same, "", "io_uring_probe:fail=ENOMEM",
               a_matches_b, 0},
    // A signal that interrupts a file's check is made again, wherever the
    // check is made.
    fault_case{"CheckInterrupted", a_and_b_same, "", "fstat#1:fail=EINTR", a_matches_b, 0},
    // A file's record cannot be had once a large file before it has filled
    // the first region: every later region is refused. Small files are read
    // in flight, where the ring has one; the file fails at its own turn
    // whatever the loader, and no later file takes memory before it.
    fault_case{"RecordRefusedAfterALargeFile",
               {},
               "truncate -s 67006464 A.ICO && head -c 204800 /dev/zero >B.ICO && "
               "head -c 204800 /dev/zero >C.ICO && head -c 204800 /dev/zero >D.ICO",
               "mmap@mmap#1:fail=ENOMEM",
               "Loading 4 icons; please wait...\nCannot allocate space\n",
               98,
               "icomatch: cannot load B.ICO: no memory for its 204800 bytes\n",
               false,
               true},
};

// Faults in the first call of a kind: on the loaders that make every call
// at the file's turn, that is the file's own outcome.
const std::vector<fault_case> at_turn_cases = {
    fault_case{"ReadFails", a_and_b_same, "", "read#1:fail=EIO",
               two_counted + "Cannot read A.ICO\n", 97,
               "icomatch: cannot read A.ICO: Input/output error\n"},
    fault_case{"FileShrinksWhileRead",
               {{"A.ICO", "icon bytes"}, {"B.ICO", "icon bytes"}},
               "",
               "read#1:run=truncate -s 4 A.ICO",
               two_counted + "Cannot read A.ICO\n",
               97,
               "icomatch: cannot read A.ICO: the file shrank while it was read\n"},
    fault_case{"LengthCannotBeTaken", a_and_b_same, "", "fstat#1:fail=EIO",
               two_counted + "Cannot read A.ICO\n", 97,
               "icomatch: cannot read A.ICO: Input/output error\n"},
    fault_case{"FileGrowsWhileRead", a_and_b_same, "", "read#1:run=printf more >>A.ICO",
               two_counted + "Cannot read A.ICO\n", 97,
               "icomatch: cannot read A.ICO: the file grew while it was read\n"},
    // The only file finds no descriptor: nothing else holds one to give back.
    fault_case{"OutOfDescriptorsAlone",
               {{"A.ICO", "icon"}},
               "",
               "open#1:fail=EMFILE",
               "Loading 1 icons; please wait...\nCannot open A.ICO\n",
               99,
               "icomatch: cannot open A.ICO: Too many open files\n"},
    // A read interrupted 100 times in a row is made a 101st time; one
    // interrupted once more fails with the reason.
    fault_case{"ReadInterruptedAHundredTimes", a_and_b_same, "", "read#1-100:fail=EINTR",
               a_matches_b, 0},
    fault_case{"ReadInterruptedAHundredAndOneTimes", a_and_b_same, "", "read#1-101:fail=EINTR",
               two_counted + "Cannot read A.ICO\n", 97,
               "icomatch: cannot read A.ICO: Interrupted system call\n"},
};

// The second table's cases after the first's.
std::vector<fault_case> joined(std::vector<fault_case> first, const std::vector<fault_case>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The question whether a file is in memory fails otherwise than with "it is
// not" or "cannot tell": the files are taken as in memory and each is read at
// its turn. Only where files are taken as in memory: reading ahead, the
// probe's own rule comes first.
const std::vector<fault_case> probe_cases = {
    fault_case{"CachedProbeFails", a_and_b_same, "", "preadv2:fail=EIO", a_matches_b, 0},
};

// What goes wrong only where files are opened ahead of their turn (the first
// file is opened at its turn, then each later one ahead, in order): never
// changes the outcome, or changes it only at that file's own turn.
const std::vector<fault_case> reading_ahead_cases = {
    fault_case{"HintFails", a_and_b_same, "", "posix_fadvise:fail=EIO", a_matches_b, 0},
    fault_case{"OpenAheadFails", a_and_b_same, "", "open#2:fail=EACCES", a_matches_b, 0},
    fault_case{"OpenAheadOutOfDescriptors", a_b_c_same, "", "open#2:fail=EMFILE", a_b_c_match, 0},
    fault_case{"LengthNotTakenAhead", a_and_b_same, "", "fstat#2:fail=EIO", a_matches_b, 0},
    // Refused ahead (open#2) and at its turn (open#3): C is not opened
    // ahead of B's turn, so that nothing started for a later file can stand
    // before B's failure.
    fault_case{"OpenFailsAheadAndAtItsTurn", a_b_c_same, "",
               "open#2:fail=EACCES;open#3:fail=EACCES",
               "Loading 3 icons; please wait...\nCannot open B.ICO\n", 99,
               "icomatch: cannot open B.ICO: Permission denied\n"},
    // B, whose open ahead would wait, finds no descriptor at its turn
    // (open#4) while C holds one ahead: C gives its up and B opens.
    fault_case{"OutOfDescriptorsAtItsTurn", a_b_c_same, "", "open#2:fail=EAGAIN;open#4:fail=EMFILE",
               a_b_c_match, 0},
    fault_case{"OutOfSystemDescriptorsAtItsTurn", a_b_c_same, "",
               "open#2:fail=EAGAIN;open#4:fail=ENFILE", a_b_c_match, 0},
    // B was opened ahead, before A was read: the FIFO that takes its name
    // then is never opened, and B is read as it was when opened.
    fault_case{"NameSwappedForFifoAfterOpenedAhead", a_and_b_same, "",
               "read#1:run=rm B.ICO && mkfifo B.ICO", a_matches_b, 0},
    // B's length, taken again at its turn (fstat#3: A's at its turn, then
    // B's ahead of it), is interrupted: it is taken again.
    fault_case{"CheckInterruptedAtItsTurnAfterOpenedAhead", a_and_b_same, "", "fstat#3:fail=EINTR",
               a_matches_b, 0},
    // B, opened ahead, is removed before its turn: its turn reads the file
    // that was opened. (With the ring, B's open may be made by one of the
    // system's workers after A's read, where the name is gone: no row
    // there can say which comes first.)
    fault_case{"LargeFileRemovedAfterOpenedAhead",
               {},
               "head -c 307200 /dev/zero >A.ICO && head -c 307200 /dev/zero >B.ICO",
               "read#1:run=rm B.ICO",
               a_matches_b,
               0},
};

// Where each file is opened at its turn, by either loader: every outcome at
// that file's own turn, nothing said of a later file first.
const file_list seven_same = {{"A.ICO", "icon"}, {"B.ICO", "icon"}, {"C.ICO", "icon"},
                              {"D.ICO", "icon"}, {"E.ICO", "icon"}, {"F.ICO", "icon"},
                              {"G.ICO", "icon"}};
const std::string seven_counted = "Loading 7 icons; please wait...\n";

// What a run prints when every file of files matches every other.
std::string all_matching(const file_list& files)
{
    std::string out =
        "Loading " + std::to_string(files.size()) + " icons; please wait...\nComparing icons...\n";
    for (std::size_t j = 0; j < files.size(); ++j)
        for (std::size_t k = j + 1; k < files.size(); ++k)
            out += files[j].first + " matches " + files[k].first + "\n";
    return out;
}

const std::vector<fault_case> opened_at_turn_cases = {
    fault_case{"SecondRefused", a_b_c_same, "", "open#2:fail=EACCES",
               "Loading 3 icons; please wait...\nCannot open B.ICO\n", 99,
               "icomatch: cannot open B.ICO: Permission denied\n"},
    fault_case{"SeventhRefused", seven_same, "", "open#7:fail=EACCES",
               seven_counted + "Cannot open G.ICO\n", 99,
               "icomatch: cannot open G.ICO: Permission denied\n"},
    // The third file's read fails, the seventh's open is refused: the third
    // ends the run, and the seventh is never named.
    fault_case{"ThirdUnreadableSeventhRefused", seven_same, "",
               "open#7:fail=EACCES;read#3:fail=EIO", seven_counted + "Cannot read C.ICO\n", 97,
               "icomatch: cannot read C.ICO: Input/output error\n"},
    fault_case{"SeventhSwappedForFifoThirdGrows", seven_same, "",
               "open#7:run=rm G.ICO && mkfifo G.ICO;read#3:run=printf more >>C.ICO",
               seven_counted + "Cannot read C.ICO\n", 97,
               "icomatch: cannot read C.ICO: the file grew while it was read\n"},
};

// Only where files are in flight. A step that fails in the ring is never
// reported: the file is loaded at its turn, one file after another, and
// the outcome is what that load gives (the files as they are by then).
const std::vector<fault_case> in_flight_cases = {
    fault_case{"OpenRefusedInTheRing", a_b_c_same, "", "open#2:fail=EACCES", a_b_c_match, 0},
    fault_case{"OpenWouldWaitInTheRing", a_b_c_same, "", "open#2:fail=EAGAIN", a_b_c_match, 0},
    fault_case{"OpenInterruptedInTheRing", a_b_c_same, "", "open#1:fail=EINTR", a_b_c_match, 0},
    fault_case{"LengthNotTakenInTheRing", a_and_b_same, "", "fstat#1:fail=EIO", a_matches_b, 0},
    fault_case{"ReadFailsInTheRing", a_and_b_same, "", "read#1:fail=EIO", a_matches_b, 0},
    fault_case{"ReadWouldWaitInTheRing", a_b_c_same, "", "read#3:fail=EAGAIN", a_b_c_match, 0},
    fault_case{"ReadInterruptedInTheRing", a_b_c_same, "", "read#2:fail=EINTR", a_b_c_match, 0},
    fault_case{"CloseFailsInTheRing", a_b_c_same, "", "close#1:fail=EIO", a_b_c_match, 0},
    fault_case{"ShrinksBeforeItsTurn",
               {{"A.ICO", "icon bytes"}, {"B.ICO", "icon bytes"}},
               "",
               "read#1:run=truncate -s 4 A.ICO",
               two_counted + "Comparing icons...\n",
               0},
    fault_case{"GrowsBeforeItsTurn", a_and_b_same, "", "read#1:run=printf more >>A.ICO",
               two_counted + "Comparing icons...\n", 0},
    // Files past largest_file_in_flight are opened and checked in the ring
    // and read at their turn, their length taken then.
    fault_case{"LargeFileGrowsBeforeItsTurn",
               {{"A.ICO", ""}, {"B.ICO", ""}},
               "truncate -s 17M A.ICO B.ICO",
               "fstat#2:run=printf x >>A.ICO",
               two_counted + "Comparing icons...\n",
               0},
    fault_case{"LargeFilesAlike",
               {{"A.ICO", ""}, {"B.ICO", ""}},
               "truncate -s 17M A.ICO B.ICO",
               "",
               a_matches_b,
               0},
    // Found cold (the probe's read would wait), files past
    // largest_file_in_flight are hinted ahead of their turn: the hint of B,
    // made once A's turn found the files cold, lengthens B, and B's turn
    // reads it as it is then. Without the hint A matches B.
    fault_case{"LargeFilesHintedOnceFoundCold",
               {{"A.ICO", ""}, {"B.ICO", ""}},
               "truncate -s 300K A.ICO B.ICO",
               "preadv2:fail=EAGAIN;posix_fadvise#1:run=printf x >>B.ICO",
               two_counted + "Comparing icons...\n",
               0},
    // No worker for a step (the process at its limit of processes): the
    // ring is given up and every file is loaded at its turn.
    fault_case{"CheckCancelled", a_b_c_same, "", "fstat#1:fail=ECANCELED", a_b_c_match, 0},
    fault_case{"ReadCancelled", a_b_c_same, "", "read#2:fail=ECANCELED", a_b_c_match, 0},
    // An open that finds no descriptor while other files hold one waits for
    // them to close theirs; alone, it is left to its turn.
    fault_case{"OutOfDescriptorsWhileOthersHoldOne", a_b_c_same, "", "open#2:fail=EMFILE",
               a_b_c_match, 0},
    fault_case{"OutOfDescriptorsForSeveral", seven_same, "",
               "open#2:fail=EMFILE;open#3:fail=EMFILE;open#6:fail=EMFILE", all_matching(seven_same),
               0},
    fault_case{"OutOfSystemDescriptors", a_b_c_same, "", "open#2:fail=ENFILE", a_b_c_match, 0},
    fault_case{"OutOfDescriptorsAloneInTheRing",
               {{"A.ICO", "icon"}},
               "",
               "open#1:fail=EMFILE",
               "Loading 1 icons; please wait...\nComparing icons...\n",
               0},
    // A submission refused for a moment is made again; one refused
    // otherwise, or for a second, gives the ring up: the pass goes on
    // without it from the file at its turn.
    fault_case{"SubmissionRefusedOnce", a_b_c_same, "", "io_uring_enter#2:fail=EAGAIN", a_b_c_match,
               0},
    fault_case{"SubmissionInterrupted", a_b_c_same, "", "io_uring_enter#1:fail=EINTR", a_b_c_match,
               0},
    fault_case{"SubmissionsAlwaysRefused", a_b_c_same, "", "io_uring_enter:fail=ENOMEM",
               a_b_c_match, 0},
    fault_case{"FirstSubmissionRefused", a_b_c_same, "", "io_uring_enter#1:fail=EIO", a_b_c_match,
               0},
    fault_case{"ThirdSubmissionRefused", a_b_c_same, "", "io_uring_enter#3:fail=EIO", a_b_c_match,
               0},
    fault_case{"LastSubmissionsRefused", a_b_c_same, "", "io_uring_enter@close#3:fail=EIO",
               a_b_c_match, 0, "", false, false, true},
    // The ring's first submission opens A, the next is refused: the ring is
    // given up, and every file, A first, is opened again at its turn, where
    // every open is refused.
    fault_case{"RingGivenUpThenOpenRefused", a_b_c_same, "",
               "io_uring_enter@open#1:fail=EIO;open@open#1:fail=EACCES",
               "Loading 3 icons; please wait...\nCannot open A.ICO\n", 99,
               "icomatch: cannot open A.ICO: Permission denied\n"},
    // The first file finds no descriptor in the ring (the window's own case,
    // the others holding theirs while waiting for its record, is
    // RingWindow.HoldsWhatDescriptorsAreLeft): at its turn it is opened with
    // the plain calls, and the others follow.
    fault_case{"FirstOutOfDescriptorsWhileOthersHoldOne", a_b_c_same, "", "open#1:fail=EMFILE",
               a_b_c_match, 0},

};

// Forces the loader that reads without io_uring: the ring cannot be set up.
const std::string ring_refused = "io_uring_setup:fail=ENOSYS;";

// One file at a time, without io_uring: the probe fails otherwise than with
// "not in memory" or "cannot tell" (as under qemu-user, or on a share), so
// that every file is taken as in memory.
class Faults : public testing::TestWithParam<fault_case> {};

TEST_P(Faults, ReportsExactlyAndChangesNoFile)
{
    check_fault_case(GetParam(), ring_refused + "preadv2:fail=EIO;");
}

INSTANTIATE_TEST_SUITE_P(Injected, Faults,
                         testing::ValuesIn(joined(joined(joined(fault_cases, at_turn_cases),
                                                         probe_cases),
                                                  opened_at_turn_cases)),
                         case_title<fault_case>);

// Every case again with the files taken as not in memory, so that each file
// after the first is opened and hinted ahead of its turn.
class FaultsReadingAhead : public testing::TestWithParam<fault_case> {};

TEST_P(FaultsReadingAhead, ReportsExactlyAndChangesNoFile)
{
    check_fault_case(GetParam(), ring_refused + "preadv2:fail=EAGAIN;");
}

INSTANTIATE_TEST_SUITE_P(Injected, FaultsReadingAhead,
                         testing::ValuesIn(joined(joined(fault_cases, at_turn_cases),
                                                  reading_ahead_cases)),
                         case_title<fault_case>);

// Every case again with the files in flight through io_uring, where this
// build has it: the fault library sees each step handed to the ring.
class FaultsInFlight : public testing::TestWithParam<fault_case> {};

TEST_P(FaultsInFlight, ReportsExactlyAndChangesNoFile)
{
#if !defined(ICOMATCH_IO_URING)
    GTEST_SKIP() << "built without io_uring";
#endif
    check_fault_case(GetParam(), "");
}

INSTANTIATE_TEST_SUITE_P(Injected, FaultsInFlight,
                         testing::ValuesIn(joined(fault_cases, in_flight_cases)),
                         case_title<fault_case>);

// Another process holds a write lease on B.ICO (as a file server's oplocks
// and delegations are leases). Opening B asks the system to break it: a
// holder that lets go then is waited for; one that does not, for the error
// policy's 5 s, after which B cannot be opened. Every loader alike.
struct lease_holder {
    pid_t pid = -1;

    // Takes the lease in a child of its own and returns once it is held;
    // lets go let_go_ms after it is told the lease is being broken, or
    // never when let_go_ms is negative. With asked, a counter shared by
    // several holders: each adds one when told, and lets go only once the
    // counter reaches holders (and let_go_ms has passed).
    bool start(const std::string& path, int let_go_ms, int* asked = nullptr, int holders = 0)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            sigset_t broken;
            sigemptyset(&broken);
            sigaddset(&broken, SIGIO);
            sigprocmask(SIG_BLOCK, &broken, nullptr);
            const int file = open(path.c_str(), O_RDWR);
            if (file < 0 || fcntl(file, F_SETLEASE, F_WRLCK) != 0)
                _exit(125);
            if (write(ready[1], "y", 1) != 1)
                _exit(125);
            const timespec limit{50, 0};
            siginfo_t info;
            if (sigtimedwait(&broken, &info, &limit) == SIGIO && let_go_ms >= 0) {
                const timespec later{let_go_ms / 1000, let_go_ms % 1000 * 1000000L};
                nanosleep(&later, nullptr);
                if (asked != nullptr) {
                    __atomic_add_fetch(asked, 1, __ATOMIC_SEQ_CST);
                    const timespec moment{0, 1000000};
                    while (__atomic_load_n(asked, __ATOMIC_SEQ_CST) < holders)
                        nanosleep(&moment, nullptr);
                }
                fcntl(file, F_SETLEASE, F_UNLCK);
            }
            // Holds on until killed, so that only letting go ends the lease.
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        const bool held = pid > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return held;
    }

    ~lease_holder()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// fs.lease-break-time: how long the system lets a holder keep a lease
// after it was told to let go.
int lease_break_seconds()
{
    std::ifstream setting("/proc/sys/fs/lease-break-time");
    int seconds = 0;
    setting >> seconds;
    return seconds;
}

TEST(Lease, WaitedForWhileItsHolderLetsGoBoundedOtherwise)
{
    for (const loader& chosen : every_loader) {
#if !defined(ICOMATCH_IO_URING)
        if (chosen.needs_ring)
            continue;
#endif
        const std::string title = chosen.title;
        const std::string faults = chosen.faults;
        // Let go at once, a second later (well inside the policy's 5 s, on
        // any machine), or never.
        for (const int let_go_ms : {0, 1000, -1}) {
            // The system breaks a lease held too long itself: only where it
            // waits past the policy's 5 s does a held lease end the run.
            if (let_go_ms < 0 && lease_break_seconds() < 10)
                continue;
            SCOPED_TRACE(std::string(title) + " let go after " + std::to_string(let_go_ms) + " ms");
            temp_dir dir;
            ASSERT_TRUE(prepare_dir(dir.path, a_b_c_same, ""));
            lease_holder holder;
            if (!holder.start(dir.path + "/B.ICO", let_go_ms))
                GTEST_SKIP() << "no lease to be had here (fs.leases-enable, or no F_SETLEASE)";
            child_options options;
            options.env = {"LD_PRELOAD=" + fault_preload(), "ICOMATCH_FAULTS=" + faults};
            if (let_go_ms >= 0)
                expect_run(dir.path, options, a_b_c_match, "", 0);
            else
                expect_run(dir.path, options,
                           "Loading 3 icons; please wait...\nCannot open B.ICO\n",
                           "icomatch: cannot open B.ICO: Resource temporarily unavailable\n", 99);
        }
    }
}

// Three files whose holders let go only once all three have been asked to:
// a loader that waits for one holder without asking the next never sees
// its first file let go (which then fails after the policy's 5 s). Every
// loader asks the holders of the files after the one it waits for, so that
// their waits overlap.
TEST(Lease, HoldersOfLaterFilesAreAskedWhileOneIsWaitedFor)
{
    for (const loader& chosen : every_loader) {
#if !defined(ICOMATCH_IO_URING)
        if (chosen.needs_ring)
            continue;
#endif
        const std::string title = chosen.title;
        const std::string faults = chosen.faults;
        SCOPED_TRACE(title);
        temp_dir dir;
        ASSERT_TRUE(prepare_dir(dir.path, a_b_c_same, ""));
        void* shared =
            mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        int* asked = static_cast<int*>(shared);
        *asked = 0;
        {
            lease_holder holders[3];
            const char* names[] = {"A.ICO", "B.ICO", "C.ICO"};
            for (int i = 0; i < 3; ++i)
                if (!holders[i].start(dir.path + "/" + names[i], 0, asked, 3))
                    GTEST_SKIP() << "no lease to be had here (fs.leases-enable, or no F_SETLEASE)";
            child_options options;
            options.env = {"LD_PRELOAD=" + fault_preload(), "ICOMATCH_FAULTS=" + faults};
            expect_run(dir.path, options, a_b_c_match, "", 0);
        }
        munmap(shared, sizeof(int));
    }
}

struct output_case {
    const char* title;
    child_output output;
    bool ignore_sigpipe;
    file_list files;
    std::string expected_err;
    int expected_status;
};

class UnwritableOutput : public testing::TestWithParam<output_case> {};

TEST_P(UnwritableOutput, EndsWithItsStatus)
{
    const output_case& c = GetParam();
    temp_dir dir;
    ASSERT_TRUE(prepare_dir(dir.path, c.files));
    child_options options;
    options.output = c.output;
    options.ignore_sigpipe = c.ignore_sigpipe;
    expect_run(dir.path, options, "", c.expected_err, c.expected_status);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    testing::Values(output_case{"FullDevice", child_output::full_device, false, a_and_b_same,
                                "Cannot write output\n", 95},
                    output_case{"Closed", child_output::closed, false, a_and_b_same,
                                "Cannot write output\n", 95},
                    output_case{"BrokenPipeWithSigpipeIgnored", child_output::broken_pipe, true,
                                a_and_b_same, "Cannot write output\n", 95},
                    // As any filter whose reader has gone: ended by SIGPIPE (128 + 13).
                    output_case{"BrokenPipe", child_output::broken_pipe, false, a_and_b_same, "",
                                141},
                    // The run's own failure keeps its status.
                    output_case{"FullDeviceAndNoIcons",
                                child_output::full_device,
                                false,
                                {},
                                "Cannot write output\n",
                                96}),
    case_title<output_case>);

// A write that fails mid-run, followed by writes that would succeed: the run
// still ends with 95, and the reader got a whole prefix of the output, never
// a later block after a lost one.
TEST(OutputLost, MidRunLeavesAWholePrefixAndEndsWith95)
{
    temp_dir dir;
    for (int i = 0; i < 120; ++i)
        write_file(dir.path, std::string(60, 'n') + std::to_string(1000 + i) + ".ICO", "same");
    const child_result full = run_icomatch_in(dir.path);
    ASSERT_EQ(full.status, 0);
    // Several blocks of output, so that writes follow the failed one.
    ASSERT_GT(full.out.size(), std::size_t{3} << 18);

    child_options options;
    options.env = {"LD_PRELOAD=" + fault_preload(), "ICOMATCH_FAULTS=write#3:fail=EIO"};
    const child_result lost = run_icomatch_in(dir.path, options);
    EXPECT_EQ(lost.status, 95);
    EXPECT_EQ(lost.err, "Cannot write output\n");
    EXPECT_LT(lost.out.size(), full.out.size());
    EXPECT_EQ(full.out.compare(0, lost.out.size(), lost.out), 0) << "not a prefix of the output";
}

} // namespace
