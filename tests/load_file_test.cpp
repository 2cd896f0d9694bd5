#include "icomatch.h"
#include "icon_file.h"
#include "load_file.h"
#include "test_cases.h"
#include "test_support_posix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

using test_cases::PrintTo;

std::string contents(const icon_record* record)
{
    return std::string(reinterpret_cast<const char*>(record->data), record->length);
}

// One file loaded at its turn, as the loading pass loads it.
void load_named(icon_record** table, const char* name, std::size_t* loaded_count,
                icon_record* spare = nullptr)
{
    load_icon(table, name, open_icon_file(name), spare, loaded_count);
}

TEST(LoadIcon, FillsSlotsInCallOrder)
{
    temp_dir dir;
    const std::string binary("\0\r\n\x1a\xff", 5);
    write_file(dir.path, "B.ICO", binary);
    write_file(dir.path, "A.ICO", "");
    write_file(dir.path, "C.ICO", "third");
    working_dir cwd(dir.path);

    // Records are never freed: a static table keeps them reachable, as the
    // tool's own does, so that a leak checker does not report them.
    static icon_record* table[3];
    std::size_t loaded_count = 0;
    for (const char* name : {"B.ICO", "A.ICO", "C.ICO"})
        load_named(table, name, &loaded_count);
    ASSERT_EQ(loaded_count, 3u);
    EXPECT_STREQ(table[0]->name, "B.ICO");
    EXPECT_EQ(contents(table[0]), binary);
    EXPECT_STREQ(table[1]->name, "A.ICO");
    EXPECT_EQ(contents(table[1]), "");
    EXPECT_STREQ(table[2]->name, "C.ICO");
    EXPECT_EQ(contents(table[2]), "third");
}

// A record the ring took for the file is used again when it can hold the
// file as it is at its turn, and a new one is taken when it cannot.
TEST(LoadIcon, TakesTheSpareRecordOnlyWhenItHoldsTheFile)
{
    temp_dir dir;
    write_file(dir.path, "A.ICO", "four");
    working_dir cwd(dir.path);
    static icon_record* table[2];
    icon_record* const roomy = new_icon_record("A.ICO", 9);
    icon_record* const small = new_icon_record("A.ICO", 3);
    ASSERT_NE(roomy, nullptr);
    ASSERT_NE(small, nullptr);
    std::size_t loaded_count = 0;
    load_named(table, "A.ICO", &loaded_count, roomy);
    load_named(table, "A.ICO", &loaded_count, small);
    ASSERT_EQ(loaded_count, 2u);
    EXPECT_EQ(table[0], roomy);
    EXPECT_EQ(contents(table[0]), "four");
    EXPECT_NE(table[1], small);
    EXPECT_EQ(contents(table[1]), "four");
}

// The read loop's arithmetic at the sizes no test file reaches: no read asks
// for more than largest_icon_read, and a read that moves all it asked and
// ends exactly at the length is followed by one more, which shows growth.
TEST(ReadProgress, CapsEachReadAndAsksPastALengthReachedByAFullRead)
{
    const std::size_t huge = std::size_t{4} << 30;
    read_progress progress{huge + 1};
    EXPECT_EQ(next_read_size(progress), largest_icon_read);

    read_progress capped{largest_icon_read};
    EXPECT_EQ(next_read_size(capped), largest_icon_read);
    EXPECT_EQ(after_read(&capped, largest_icon_read, largest_icon_read), read_outcome::more);
    EXPECT_EQ(next_read_size(capped), 1u);
    EXPECT_EQ(after_read(&capped, 1, 1), read_outcome::grew);

    read_progress ended{largest_icon_read};
    EXPECT_EQ(after_read(&ended, largest_icon_read, largest_icon_read), read_outcome::more);
    EXPECT_EQ(after_read(&ended, 1, 0), read_outcome::whole);

    read_progress short_at_end{10};
    EXPECT_EQ(after_read(&short_at_end, 11, 10), read_outcome::whole);
    read_progress short_before{10};
    EXPECT_EQ(after_read(&short_before, 11, 4), read_outcome::more);
    EXPECT_EQ(after_read(&short_before, 7, 0), read_outcome::shrank);
}

struct failure_case {
    const char* title;
    const char* prepare; // shell command run in a fresh directory first
    const char* name;
    const char* expected_out;
    int expected_status;
    const char* expected_err; // why, on standard error
};

class LoadIconFailure : public testing::TestWithParam<failure_case> {};

// Names that were listed as regular files but are something else, or
// nothing, by the time they are opened.
TEST_P(LoadIconFailure, PrintsOneLineAndEnds)
{
    const failure_case& c = GetParam();
    temp_dir dir;
    ASSERT_EQ(run_shell_in(dir.path, c.prepare), 0);

    child_options options;
    options.time_limit = 20; // a FIFO that blocks the open fails the case
    const child_result result = run_in_child(dir.path, options, [&c] {
        icon_record* table[1] = {};
        std::size_t loaded_count = 0;
        load_named(table, c.name, &loaded_count);
        return 0;
    });
    EXPECT_TRUE(same_lines(result.out, c.expected_out));
    EXPECT_EQ(result.err, c.expected_err);
    EXPECT_EQ(result.status, c.expected_status);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadIconFailure,
    testing::Values(failure_case{"Vanished", "true", "GONE.ICO", "Cannot open GONE.ICO\n", 99,
                                 "icomatch: cannot open GONE.ICO: No such file or directory\n"},
                    failure_case{"Fifo", "mkfifo P.ICO", "P.ICO", "Cannot open P.ICO\n", 99,
                                 "icomatch: cannot open P.ICO: not a regular file\n"},
                    failure_case{"LinkToRegularFile", "printf icon >real && ln -s real L.ICO",
                                 "L.ICO", "Cannot open L.ICO\n", 99,
                                 "icomatch: cannot open L.ICO: not a regular file\n"},
                    failure_case{"Directory", "mkdir D.ICO", "D.ICO", "Cannot open D.ICO\n", 99,
                                 "icomatch: cannot open D.ICO: not a regular file\n"}),
    case_title<failure_case>);

} // namespace
