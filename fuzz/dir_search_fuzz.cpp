// The directory search's requests (DosFindFirst, DosFindNext) against a
// model written here from dir_search.h's contract, on a directory made once
// with a few files of each kind: the input is a program of calls with
// handles, counts, buffer sizes, attributes and patterns picked from it,
// good and bad. For every call:
// - the result is the one the contract gives: FIND_INVALID_PARAMETER for a
//   request outside the rules, checked before the handle; then
//   FIND_INVALID_HANDLE for a handle never returned; FIND_NO_MORE_HANDLES
//   only once every handle is taken; else the entries of the listing;
// - the count is 1 with an entry and 0 without (left alone when null);
// - an entry is the next name of the sorted listing of the normal files the
//   pattern matches (pattern_reference.h), and the handle it came by is new;
// - without an entry not one byte of the buffer changes, and a buffer is
//   never written past the size given (each is on the heap, that size).
// The search's handles outlive an input, as they outlive a call in the
// tool, so the model keeps them from input to input too.
#include "dir_search.h"
#include "fuzz_support.h"
#include "pattern_reference.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* target = "dir_search";

// The directory's normal files; beside them it holds what the search must
// leave out, made in make_directory.
const std::vector<std::string> normal_files = {
    "a.ico",       "B.ICO",    "c.Ico",   "d.ico.",     "e.icon",
    ".hidden.ico", "Zeta.ico", "noext",   "x.txt",      "\xc3\xa9t\xc3\xa9.ICO",
    "\xff.ico",    "[x].ico",  "a*b.ico", "sp ace.ico", ".ICO",
};

// Patterns the search takes, then some it refuses.
const char* const patterns[] = {
    "*.ICO", "*.ico", "*",      "*.Ico", "*ICO", "*.ICO.", "*.icon", "*o",
    "*.i?o", ".*",    "[a-c]*", "\\.*",  "",     "*ICO*",  "a.ico",  "*.[iI]CO",
};

std::string directory;
int home = -1; // the directory the fuzzer started in

// Ends the run for a failed property from the fuzzer's own directory, so
// that the input it saves lands where it was asked to.
[[noreturn]] void failed(const char* what)
{
    if (home >= 0 && fchdir(home) != 0)
        std::perror("fchdir");
    property_failed(target, what);
}

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition))                                                                          \
            failed(#condition);                                                                    \
    } while (0)

void remove_directory()
{
    std::error_code error;
    std::filesystem::remove_all(directory, error);
}

void make_directory()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string model =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/icomatch-fuzz-XXXXXX";
    if (mkdtemp(model.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    directory = model;
    std::atexit(remove_directory);
    home = open(".", O_RDONLY | O_DIRECTORY);
    bool made = home >= 0;
    for (const std::string& name : normal_files) {
        const int fd = open((directory + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        made = made && fd >= 0 && write(fd, "icon", 4) == 4;
        if (fd >= 0)
            close(fd);
    }
    // Not normal files: a directory, a symbolic link, a named pipe, all
    // with names the patterns match.
    made = made && mkdir((directory + "/dir.ico").c_str(), 0755) == 0;
    made = made && symlink("a.ico", (directory + "/link.ico").c_str()) == 0;
    made = made && mkfifo((directory + "/pipe.ico").c_str(), 0644) == 0;
    if (!made) {
        std::perror(directory.c_str());
        std::abort();
    }
}

struct model_search {
    std::vector<std::string> listing;
    std::size_t next;
};

std::map<HDIR, model_search> searches;

// Every value but HDIR_CREATE and 0 can be a handle.
constexpr std::size_t most_handles = 0xFFFE;

std::vector<std::string> listing_of(const std::string& pattern)
{
    std::vector<std::string> listing;
    for (const std::string& name : normal_files)
        if (reference_name_matches(pattern, name, true))
            listing.push_back(name);
    std::sort(listing.begin(), listing.end()); // as unsigned bytes
    return listing;
}

// A buffer on the heap of exactly the size the call is told, or of one
// FILEFINDBUF past that size, and a copy of its bytes to compare after.
struct call_buffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size;
    bool null;

    FILEFINDBUF* pointer() const
    {
        return null ? nullptr : reinterpret_cast<FILEFINDBUF*>(bytes.get());
    }
};

call_buffer make_buffer(unsigned buffer_size, unsigned fill, bool null)
{
    const std::size_t size = std::min<std::size_t>(buffer_size, sizeof(FILEFINDBUF));
    call_buffer buffer{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size, null};
    std::memset(buffer.bytes.get(), static_cast<int>(fill), size);
    return buffer;
}

bool unchanged(const call_buffer& buffer, unsigned fill)
{
    for (std::size_t i = 0; i < buffer.size; ++i)
        if (buffer.bytes[i] != fill)
            return false;
    return true;
}

unsigned pick_buffer_size(unsigned pick, input_reader& in)
{
    switch (pick % 6) {
    case 0:
    case 1:
        return sizeof(FILEFINDBUF);
    case 2:
        return sizeof(FILEFINDBUF) - 1 - in.next() % 8;
    case 3:
        return in.next16();
    case 4:
        return 0;
    default:
        return UINT_MAX - in.next();
    }
}

unsigned pick_count(unsigned pick, input_reader& in)
{
    switch (pick % 4) {
    case 0:
    case 1:
        return 1;
    case 2:
        return 0;
    default:
        return in.next16() << 16 | in.next16();
    }
}

// A handle the model knows, if any; else HDIR_CREATE.
HDIR known_handle(unsigned pick)
{
    if (searches.empty())
        return HDIR_CREATE;
    auto it = searches.begin();
    std::advance(it, static_cast<long>(pick % std::min<std::size_t>(searches.size(), 64)));
    return it->first;
}

// What the next entry of a search should be: the result, and the name.
unsigned expect_next(model_search& search, std::string* name)
{
    if (search.next == search.listing.size())
        return FIND_NO_MORE_FILES;
    *name = search.listing[search.next++];
    return FIND_OK;
}

void check_entry(unsigned result, unsigned expected, const std::string& name,
                 const call_buffer& buffer, unsigned fill, bool count_given, unsigned count)
{
    CHECK(result == expected);
    if (count_given)
        CHECK(count == (result == FIND_OK ? 1u : 0u));
    if (result == FIND_OK)
        CHECK(std::strcmp(buffer.pointer()->achName, name.c_str()) == 0);
    else
        CHECK(unchanged(buffer, fill));
}

void find_first(input_reader& in)
{
    const unsigned picks = in.next();
    const unsigned pattern_pick = in.next();
    std::string pattern = patterns[pattern_pick % std::size(patterns)];
    if (pattern_pick >= 0xF0) { // a pattern from the input, up to 24 bytes
        pattern.clear();
        for (unsigned length = in.next() % 24; length > 0; --length)
            if (const unsigned c = in.next(); c != 0)
                pattern += static_cast<char>(c);
    }
    const bool pattern_null = picks % 32 == 31;
    const unsigned attribute = picks % 16 == 15 ? 1u << in.next() % 32 : 0;
    const unsigned buffer_size = pick_buffer_size(in.next(), in);
    const unsigned fill = in.next();
    const call_buffer buffer = make_buffer(buffer_size, fill, in.next() % 16 == 0);
    const unsigned count_pick = in.next();
    const bool count_null = count_pick % 16 == 15;
    unsigned count = pick_count(count_pick, in);
    const unsigned given_count = count;
    HDIR handle;
    switch (picks / 32 % 8) {
    case 0:
    case 1:
    case 2:
        handle = HDIR_CREATE;
        break;
    case 3:
    case 4:
        handle = known_handle(in.next());
        break;
    case 5:
        handle = static_cast<HDIR>(in.next16());
        break;
    case 6:
        handle = 0;
        break;
    default:
        handle = static_cast<HDIR>(searches.size() + 1 + in.next() % 4);
        break;
    }
    const bool handle_null = picks % 8 == 7;
    const HDIR given_handle = handle;

    const unsigned result = DosFindFirst(
        pattern_null ? nullptr : pattern.c_str(), handle_null ? nullptr : &handle, attribute,
        buffer.pointer(), buffer_size, count_null ? nullptr : &count, in.next16());

    unsigned expected = FIND_OK;
    std::string name;
    if (count_null || buffer.null || buffer_size < sizeof(FILEFINDBUF) || given_count < 1 ||
        pattern_null || handle_null || attribute != 0 || !reference_pattern_valid(pattern)) {
        expected = FIND_INVALID_PARAMETER;
    } else if (given_handle != HDIR_CREATE && searches.count(given_handle) == 0) {
        expected = FIND_INVALID_HANDLE;
    } else if (given_handle == HDIR_CREATE && searches.size() == most_handles) {
        expected = FIND_NO_MORE_HANDLES;
    } else {
        model_search fresh{listing_of(pattern), 0};
        expected = expect_next(fresh, &name);
        if (given_handle == HDIR_CREATE) {
            // A new handle, even when nothing matched.
            CHECK(handle != HDIR_CREATE && searches.count(handle) == 0);
            searches[handle] = fresh;
        } else {
            searches[given_handle] = fresh;
        }
    }
    if (expected != FIND_OK && !(expected == FIND_NO_MORE_FILES && given_handle == HDIR_CREATE))
        CHECK(handle == given_handle);
    if (count_null)
        CHECK(count == given_count);
    check_entry(result, expected, name, buffer, fill, !count_null, count);
}

void find_next(input_reader& in)
{
    const unsigned picks = in.next();
    const unsigned buffer_size = pick_buffer_size(in.next(), in);
    const unsigned fill = in.next();
    const call_buffer buffer = make_buffer(buffer_size, fill, in.next() % 16 == 0);
    const unsigned count_pick = in.next();
    const bool count_null = count_pick % 16 == 15;
    unsigned count = pick_count(count_pick, in);
    const unsigned given_count = count;
    HDIR handle;
    switch (picks % 8) {
    case 0:
    case 1:
    case 2:
    case 3:
        handle = known_handle(in.next());
        break;
    case 4:
        handle = static_cast<HDIR>(in.next16());
        break;
    case 5:
        handle = 0;
        break;
    case 6:
        handle = HDIR_CREATE;
        break;
    default:
        handle = static_cast<HDIR>(searches.size() + 1 + in.next() % 4);
        break;
    }

    const unsigned result =
        DosFindNext(handle, buffer.pointer(), buffer_size, count_null ? nullptr : &count);

    unsigned expected;
    std::string name;
    if (count_null || buffer.null || buffer_size < sizeof(FILEFINDBUF) || given_count < 1)
        expected = FIND_INVALID_PARAMETER;
    else if (searches.count(handle) == 0)
        expected = FIND_INVALID_HANDLE;
    else
        expected = expect_next(searches[handle], &name);
    if (count_null)
        CHECK(count == given_count);
    check_entry(result, expected, name, buffer, fill, !count_null, count);
}

} // namespace

// The search keeps every handle's listing until the process ends, so almost
// every input allocates more than it frees: libFuzzer would then scan the
// whole heap for leaks after each one, which costs far more than the input
// itself. What a handle holds is reachable, by the contract, until the end.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (directory.empty())
        make_directory();
    if (chdir(directory.c_str()) != 0)
        failed("chdir into the search's directory");
    input_reader in{data, size, 0};
    for (unsigned calls = 0; in.at < in.size && calls < 64; ++calls) {
        if (in.next() % 3 == 0)
            find_next(in);
        else
            find_first(in);
    }
    if (fchdir(home) != 0)
        failed("fchdir back");
    return 0;
}
