#include "dir_listing.h"
#include "dir_search.h"
#include "file_kind_win32.h"
#include "utf16.h"

#include <cstdio>
#include <windows.h>

namespace {

// Every name a Windows file system can hold (255 units) fits the search's
// buffer; none is ever left out for its length.
constexpr std::size_t longest_name = 255;
static_assert(sizeof FILEFINDBUF::achName > longest_name * utf8_bytes_per_utf16_unit);

// A file of its own that the hidden and system attributes do not hide.
bool is_normal_file(const WIN32_FIND_DATAW& data)
{
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0 &&
           holds_its_own_data(data.dwFileAttributes, data.dwReserved0);
}

// Closes the search however the listing ends, a thrown bad_alloc included.
struct find_closer {
    HANDLE find;
    ~find_closer()
    {
        FindClose(find);
    }
};

} // namespace

const bool leading_dot_hides = false;

const unsigned long listing_no_memory = ERROR_NOT_ENOUGH_MEMORY;

// Lists "*" and matches the names here: the system's own pattern would also
// match short 8.3 names, so that "x.icon" or "trail.ICO." would pass as
// "*.ICO".
bool list_normal_files(const name_pattern& pattern, name_list* list, unsigned long* error)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(L"*", FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return *error == ERROR_FILE_NOT_FOUND;
    }
    const find_closer closer{find};
    char16_t units[MAX_PATH];
    char name[MAX_PATH * utf8_bytes_per_utf16_unit + 1];
    do {
        if (!is_normal_file(data))
            continue;
        std::size_t count = 0;
        for (; data.cFileName[count] != L'\0'; ++count)
            units[count] = data.cFileName[count];
        // Never seen; the listing fails rather than leave a file out.
        if (count > longest_name) {
            *error = ERROR_FILENAME_EXCED_RANGE;
            return false;
        }
        const std::size_t length = utf16_to_utf8(units, count, name);
        name[length] = '\0';
        if (name_matches(pattern, name, length)) {
            list->starts.push_back(list->names.size());
            list->names.insert(list->names.end(), name, name + length + 1);
        }
    } while (FindNextFileW(find, &data));
    *error = GetLastError();
    return *error == ERROR_NO_MORE_FILES;
}

// The message in the user's language, as UTF-8 like every other text of the
// tool; the line end the system puts after it is left off.
void describe_listing_error(unsigned long error, char* out, std::size_t size)
{
    wchar_t message[256];
    DWORD count = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, message, 256, nullptr);
    while (count > 0 && (message[count - 1] == L'\r' || message[count - 1] == L'\n' ||
                         message[count - 1] == L' '))
        --count;
    if (count == 0) {
        std::snprintf(out, size, "system error %lu", error);
        return;
    }
    char16_t units[256];
    for (DWORD i = 0; i < count; ++i)
        units[i] = message[i];
    char text[256 * utf8_bytes_per_utf16_unit];
    const std::size_t length = utf16_to_utf8(units, count, text);
    std::snprintf(out, size, "%.*s", static_cast<int>(length), text);
}
