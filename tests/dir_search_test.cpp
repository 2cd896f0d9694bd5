#include "dir_listing.h"
#include "dir_search.h"
#include "test_allocations.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>
#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Runs each case with a fresh temporary directory as the working directory.
class DirSearch : public testing::Test {
  protected:
    temp_dir dir_;
    working_dir cwd_{dir_.path};
};

unsigned find_first(HDIR* handle, FILEFINDBUF* buffer)
{
    unsigned count = 1;
    return DosFindFirst("*.ICO", handle, 0, buffer, sizeof *buffer, &count, 0);
}

// The names a search lists from its first entry to its end.
std::vector<std::string> list_all(HDIR* handle)
{
    std::vector<std::string> names;
    FILEFINDBUF buffer;
    unsigned count = 1;
    for (unsigned result = find_first(handle, &buffer); result == FIND_OK;
         result = DosFindNext(*handle, &buffer, sizeof buffer, &count))
        names.emplace_back(buffer.achName);
    return names;
}

TEST_F(DirSearch, ListsMatchingRegularFilesByName)
{
    for (const char* name : {"b.ico", "A.ICO", "c.txt", ".h.ico", "C.Ico"})
        write_file(dir_.path, name, "x");
    std::filesystem::create_directory("D.ICO");
    std::vector<std::string> expected{"A.ICO", "C.Ico", "b.ico"};
    if (!leading_dot_hides)
        expected.insert(expected.begin(), ".h.ico");
    HDIR handle = HDIR_CREATE;
    EXPECT_EQ(list_all(&handle), expected);
    EXPECT_NE(handle, HDIR_CREATE);
}

// A name matches when it ends in the pattern's tail, ASCII case ignored,
// and, where a leading "." hides a name, does not begin with one. The rows
// hold the tail's edges: a name that is the tail itself, the tail's last
// letter against its neighbours, the first and last letters that fold
// against the characters just outside them, and bytes that a shell's
// pattern would read otherwise ("]", "!"), here only themselves.
TEST_F(DirSearch, MatchesTailsWithoutRegardToCase)
{
    // No two names differ only in case, so that the table holds where the
    // file system folds case too.
    for (const char* name : {"a.ico", "AB.ICO", "Cb.Ico", ".h.ico", "x.ICO.bak", "ico", ".ICO",
                             "xICO",  "x.icn",  "x.icp",  "y.ICN",  "y.ICP",     "q.a", "q.z",
                             "q.@",   "q.[",    "q.`",    "q.{",    "q.]",       "q.!"})
        write_file(dir_.path, name, "x");
    struct pattern_case {
        const char* pattern;
        std::vector<std::string> expected;
        std::vector<std::string> hidden; // listed too where a leading "." hides nothing
    };
    const std::vector<std::string> dot_names{".ICO", ".h.ico"};
    const pattern_case cases[] = {
        {"*.ICO", {"AB.ICO", "Cb.Ico", "a.ico"}, dot_names},
        {"*.ico", {"AB.ICO", "Cb.Ico", "a.ico"}, dot_names},
        {"*ICO", {"AB.ICO", "Cb.Ico", "a.ico", "ico", "xICO"}, dot_names},
        {"*b.ico", {"AB.ICO", "Cb.Ico"}, {}},
        {"*.ICN", {"x.icn", "y.ICN"}, {}},
        {"*.icp", {"x.icp", "y.ICP"}, {}},
        {"*.A", {"q.a"}, {}},
        {"*.Z", {"q.z"}, {}},
        {"*.@", {"q.@"}, {}},
        {"*.`", {"q.`"}, {}},
        {"*.{", {"q.{"}, {}},
        {"*.]", {"q.]"}, {}},
        {"*.!", {"q.!"}, {}},
        {"*.ICO.BAK", {"x.ICO.bak"}, {}},
        {"*",
         {"AB.ICO", "Cb.Ico", "a.ico", "ico", "q.!", "q.@", "q.[", "q.]", "q.`", "q.a", "q.z",
          "q.{", "x.ICO.bak", "x.icn", "x.icp", "xICO", "y.ICN", "y.ICP"},
         dot_names},
    };
    for (const auto& [pattern, listed, hidden] : cases) {
        SCOPED_TRACE(pattern);
        std::vector<std::string> expected = listed;
        if (!leading_dot_hides) {
            expected.insert(expected.end(), hidden.begin(), hidden.end());
            std::sort(expected.begin(), expected.end());
        }
        std::vector<std::string> names;
        HDIR handle = HDIR_CREATE;
        FILEFINDBUF buffer;
        unsigned count = 1;
        for (unsigned result = DosFindFirst(pattern, &handle, 0, &buffer, sizeof buffer, &count, 0);
             result == FIND_OK; result = DosFindNext(handle, &buffer, sizeof buffer, &count))
            names.emplace_back(buffer.achName);
        EXPECT_EQ(names, expected);
    }
}

// Any other pattern is refused whole, before anything is listed: one that
// does not begin with "*", or whose tail holds another wildcard.
TEST_F(DirSearch, RefusesPatternsOtherThanATail)
{
    write_file(dir_.path, "A.ICO", "x");
    for (const char* pattern : {"", "A.ICO", ".*", "?.ICO", "[A]*.ICO", "\\*.ICO", "*.I?O",
                                "**.ICO", "*.[I]CO", "*\\.ICO", "*.ICO*"}) {
        SCOPED_TRACE(pattern);
        HDIR handle = HDIR_CREATE;
        FILEFINDBUF buffer;
        unsigned count = 1;
        EXPECT_EQ(DosFindFirst(pattern, &handle, 0, &buffer, sizeof buffer, &count, 0),
                  FIND_INVALID_PARAMETER);
        EXPECT_EQ(handle, HDIR_CREATE);
        EXPECT_EQ(count, 0u);
    }
}

// Byte order throughout: long shared heads, names that are heads of others,
// bytes above 0x7f after every ASCII byte, on Windows too (where the system
// lists names in UTF-16 order, if in any).
TEST_F(DirSearch, ListsInByteOrder)
{
    const std::vector<std::string> sorted
    {
        "A.ICO", "AAAAAAAAAAAAAAAAAAAA.ICO", "AAAAAAAAAAAAAAAAAAAAB.ICO",
            "AAAAAAAAAAAAAAAAAAAB.ICO", "AAAAAAAA_.ICO", "b.ICO", "\xc3\xa9t\xc3\xa9.ICO",
            "\xee\x80\x80.ICO",     // U+E000
            "\xf0\x9f\x98\x80.ICO", // U+1F600: first in UTF-16 order, last in byte order
#if !defined(_WIN32)
            "\xff.ICO", // not UTF-8, so no Windows name
#endif
    };
    for (auto name = sorted.rbegin(); name != sorted.rend(); ++name)
        write_file(dir_.path, *name, "x");
    HDIR handle = HDIR_CREATE;
    EXPECT_EQ(list_all(&handle), sorted);
}

// Sixty names that share their first sixteen bytes, so that only the
// comparison past them can order them, created in a shuffled order: no file
// system's own order, sorted or reversed, can pass this by luck.
TEST_F(DirSearch, OrdersNamesPastASharedHead)
{
    std::vector<std::string> sorted;
    for (const char* head : {"shared-head-0123", "shared-head-0124"})
        for (int i = 0; i < 30; ++i)
            sorted.push_back(std::string(head)
                                 .append(std::string(1 + i % 3, 'x'))
                                 .append(std::to_string(1000 + i * 7919 % 30))
                                 .append(".ICO"));
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> created = sorted;
    std::shuffle(created.begin(), created.end(), std::mt19937(20261217));
    ASSERT_NE(created, sorted);
    for (const std::string& name : created)
        write_file(dir_.path, name, "x");
    HDIR handle = HDIR_CREATE;
    EXPECT_EQ(list_all(&handle), sorted);
}

TEST_F(DirSearch, ExhaustedListingStaysExhausted)
{
    write_file(dir_.path, "A.ICO", "x");
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF buffer;
    ASSERT_EQ(find_first(&handle, &buffer), FIND_OK);
    for (int i = 0; i < 2; ++i) {
        unsigned count = 1;
        EXPECT_EQ(DosFindNext(handle, &buffer, sizeof buffer, &count), FIND_NO_MORE_FILES);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(DirSearch, NothingToListIsAnError)
{
    write_file(dir_.path, "A.BMP", "x");
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF buffer;
    unsigned count = 1;
    EXPECT_EQ(DosFindFirst("*.ICO", &handle, 0, &buffer, sizeof buffer, &count, 0),
              FIND_NO_MORE_FILES);
    EXPECT_EQ(count, 0u);
}

// A second DosFindFirst on the same handle lists the directory as it is now.
TEST_F(DirSearch, RestartListsAfresh)
{
    write_file(dir_.path, "B.ICO", "x");
    write_file(dir_.path, "C.ICO", "x");
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF buffer;
    ASSERT_EQ(find_first(&handle, &buffer), FIND_OK);
    const HDIR first_handle = handle;

    std::filesystem::remove("C.ICO");
    write_file(dir_.path, "A.ICO", "x");
    EXPECT_EQ(list_all(&handle), (std::vector<std::string>{"A.ICO", "B.ICO"}));
    EXPECT_EQ(handle, first_handle);
    EXPECT_EQ(list_all(&handle), (std::vector<std::string>{"A.ICO", "B.ICO"}));
}

// Each restart must sort what it lists now, even when a change keeps the
// number of names and their lengths; an unchanged directory lists the same
// names again.
TEST_F(DirSearch, RestartSortsWhatChanged)
{
    std::vector<std::string> names;
    for (int i = 10; i < 60; ++i)
        names.push_back(std::string("N").append(std::to_string(i)).append(".ICO"));
    for (const std::string& name : names)
        write_file(dir_.path, name, "x");
    HDIR handle = HDIR_CREATE;
    ASSERT_EQ(list_all(&handle), names);

    const std::pair<const char*, const char*> renames[] = {
        {"N30.ICO", "A30.ICO"},                      // same length, now first
        {"N11.ICO", "Z11.ICO"},                      // same length, now last
        {"N40.ICO", "N4.ICO"},                       // shorter
        {"N20.ICO", "N200.ICO"}, {nullptr, nullptr}, // nothing changed
    };
    for (const auto& [from, to] : renames) {
        SCOPED_TRACE(from != nullptr ? from : "unchanged");
        if (from != nullptr) {
            std::filesystem::rename(from, to);
            std::erase(names, from);
            names.emplace_back(to);
            std::sort(names.begin(), names.end());
        }
        EXPECT_EQ(list_all(&handle), names);
    }
}

TEST_F(DirSearch, HandlesAreIndependent)
{
    write_file(dir_.path, "A.ICO", "x");
    write_file(dir_.path, "B.ICO", "x");
    HDIR one = HDIR_CREATE;
    HDIR two = HDIR_CREATE;
    FILEFINDBUF buffer;
    ASSERT_EQ(find_first(&one, &buffer), FIND_OK);
    ASSERT_EQ(find_first(&two, &buffer), FIND_OK);
    EXPECT_NE(one, two);
    unsigned count = 1;
    ASSERT_EQ(DosFindNext(one, &buffer, sizeof buffer, &count), FIND_OK);
    ASSERT_EQ(DosFindNext(two, &buffer, sizeof buffer, &count), FIND_OK);
    EXPECT_STREQ(buffer.achName, "B.ICO");
}

TEST_F(DirSearch, RejectsUnknownHandles)
{
    FILEFINDBUF buffer;
    unsigned count = 1;
    for (HDIR unknown : {HDIR{0}, HDIR{40000}, HDIR_CREATE}) {
        SCOPED_TRACE(unknown);
        count = 1;
        EXPECT_EQ(DosFindNext(unknown, &buffer, sizeof buffer, &count), FIND_INVALID_HANDLE);
        EXPECT_EQ(count, 0u);
    }
    HDIR unknown = 40000;
    count = 1;
    EXPECT_EQ(DosFindFirst("*.ICO", &unknown, 0, &buffer, sizeof buffer, &count, 0),
              FIND_INVALID_HANDLE);
}

TEST_F(DirSearch, RejectsInvalidRequests)
{
    write_file(dir_.path, "A.ICO", "x");
    FILEFINDBUF buffer;
    struct request {
        unsigned attribute;
        unsigned buffer_size;
        unsigned count;
    };
    for (const request r : {request{0x02, sizeof buffer, 1}, request{0, sizeof buffer - 1, 1},
                            request{0, sizeof buffer, 0}}) {
        HDIR handle = HDIR_CREATE;
        unsigned count = r.count;
        EXPECT_EQ(DosFindFirst("*.ICO", &handle, r.attribute, &buffer, r.buffer_size, &count, 0),
                  FIND_INVALID_PARAMETER);
        EXPECT_EQ(handle, HDIR_CREATE);
    }
}

// Why a listing failed, as a user is shown it: the system's message, on one
// line that the caller ends; cut short, never past its buffer. Windows words
// its messages in the user's language (and wine in its own way), so there only
// their shape is checked.
// Every listing that fails for want of memory says so: each allocation of a
// new search fails in turn, at several counts of handles already held (the
// table of searches grows at some of them), and each FIND_NO_MEMORY comes
// with the system's words for no memory; a search that succeeds, with none.
TEST_F(DirSearch, NoMemoryAlwaysHasItsReason)
{
    write_file(dir_.path, "A.ICO", "icon");
    char no_memory[512];
    describe_listing_error(listing_no_memory, no_memory, sizeof no_memory);
    ASSERT_STRNE(no_memory, "");
    std::size_t refused = 0;
    for (int round = 0; round < 70; ++round) {
        for (std::size_t failing = 1;; ++failing) {
            HDIR handle = HDIR_CREATE;
            FILEFINDBUF buffer;
            fail_allocations(failing, true);
            const unsigned result = find_first(&handle, &buffer);
            const std::size_t calls = stop_failing_allocations();
            if (result == FIND_OK) {
                EXPECT_STREQ(find_failure_reason(), "");
                if (failing > calls)
                    break;
                continue;
            }
            ASSERT_EQ(result, FIND_NO_MEMORY) << "allocation " << failing;
            EXPECT_STREQ(find_failure_reason(), no_memory) << "allocation " << failing;
            ++refused;
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST(ListingError, IsTheSystemsMessageOnOneLine)
{
#if defined(_WIN32)
    const unsigned long access_denied = ERROR_ACCESS_DENIED;
#else
    const unsigned long access_denied = EACCES;
#endif
    char text[256];
    for (const unsigned long error : {access_denied, listing_no_memory}) {
        SCOPED_TRACE(error);
        describe_listing_error(error, text, sizeof text);
        const std::string message = text;
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
        EXPECT_NE(message.back(), ' ') << message;
    }
#if !defined(_WIN32)
    describe_listing_error(access_denied, text, sizeof text);
    EXPECT_STREQ(text, "Permission denied");
#endif

    describe_listing_error(access_denied, text, sizeof text);
    const std::string whole = text;
    const std::size_t short_size = 8;
    std::memset(text, 'x', sizeof text);
    describe_listing_error(access_denied, text, short_size);
    EXPECT_EQ(std::string(text), whole.substr(0, short_size - 1));
    EXPECT_EQ(text[short_size], 'x');
}

// A request DosFindNext cannot serve returns no entry, says so in the count
// (where there is one) and leaves the search where it was.
TEST_F(DirSearch, NextRejectsInvalidRequestsWithoutMoving)
{
    write_file(dir_.path, "A.ICO", "x");
    write_file(dir_.path, "B.ICO", "x");
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF buffer;
    ASSERT_EQ(find_first(&handle, &buffer), FIND_OK);
    struct request {
        const char* title;
        bool buffer;
        unsigned buffer_size;
        unsigned count; // 0xFFFF: no count at all
    };
    for (const request r : {request{"no buffer", false, sizeof buffer, 1},
                            request{"short buffer", true, sizeof buffer - 1, 1},
                            request{"count 0", true, sizeof buffer, 0},
                            request{"no count", true, sizeof buffer, 0xFFFF}}) {
        SCOPED_TRACE(r.title);
        unsigned count = r.count;
        EXPECT_EQ(DosFindNext(handle, r.buffer ? &buffer : nullptr, r.buffer_size,
                              r.count == 0xFFFF ? nullptr : &count),
                  FIND_INVALID_PARAMETER);
        if (r.count != 0xFFFF) {
            EXPECT_EQ(count, 0u);
        }
    }
    unsigned count = 1;
    ASSERT_EQ(DosFindNext(handle, &buffer, sizeof buffer, &count), FIND_OK);
    EXPECT_STREQ(buffer.achName, "B.ICO");
    EXPECT_EQ(count, 1u);
}

} // namespace
