#include "dir_listing.h"
#include "file_kind_win32.h"
#include "icon_file.h"
#include "progress.h"
#include "utf16.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace {

HANDLE to_handle(icon_file_handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// "\\?\" and the full path of the current directory before the name: the
// system then takes the name as it is, so that "CON.ICO" or "x.ico " name
// files rather than a device or a trimmed name, and the whole path may pass
// 260 units.
bool full_path(const char* name, std::vector<wchar_t>* path)
{
    const DWORD directory_size = GetCurrentDirectoryW(0, nullptr);
    if (directory_size == 0)
        return false;
    std::vector<wchar_t> directory(directory_size);
    const DWORD directory_length = GetCurrentDirectoryW(directory_size, directory.data());
    if (directory_length == 0 || directory_length >= directory_size)
        return false;
    const std::wstring_view current(directory.data(), directory_length);
    std::wstring_view prefix = L"\\\\?\\";
    std::wstring_view rest = current;
    if (current.starts_with(L"\\\\?\\")) {
        prefix = L"";
    } else if (current.starts_with(L"\\\\")) {
        prefix = L"\\\\?\\UNC\\";
        rest = current.substr(2);
    }
    path->assign(prefix.begin(), prefix.end());
    path->insert(path->end(), rest.begin(), rest.end());
    if (path->back() != L'\\')
        path->push_back(L'\\');
    const std::size_t name_size = std::char_traits<char>::length(name) + 1;
    std::vector<char16_t> units(name_size);
    if (!utf8_to_utf16(name, units.data(), units.size()))
        return false;
    for (const char16_t unit : units) {
        path->push_back(static_cast<wchar_t>(unit));
        if (unit == u'\0')
            break;
    }
    return true;
}

// A regular disk file: not a pipe or a character device, and holding its
// own data (opened as itself, since reparse points are not followed).
bool is_regular_file(HANDLE file)
{
    FILE_ATTRIBUTE_TAG_INFO info;
    return GetFileType(file) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) &&
           holds_its_own_data(info.FileAttributes, info.ReparseTag);
}

call_trouble trouble_of(DWORD error)
{
    // Another program holds the file without sharing it, or has locked the
    // bytes asked for: what a lease is on Linux, and let go as soon.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
               ? call_trouble::would_wait
               : call_trouble::other;
}

// Makes call (true when it succeeded, GetLastError saying why not) until it
// succeeds or the error policy gives up; GetLastError then says why the last
// call failed. Windows calls are not interrupted by signals: only waits are
// made again.
template <typename Call> bool with_policy(Call call, bool may_wait)
{
    for (call_tries tries;;) {
        if (call())
            return true;
        const DWORD error = GetLastError();
        switch (after_failed_call(trouble_of(error), &tries, may_wait, monotonic_milliseconds())) {
        case call_verdict::again:
            break;
        case call_verdict::again_after_pause:
            pause_before_trying_again();
            break;
        case call_verdict::give_up:
            SetLastError(error);
            return false;
        }
    }
}

} // namespace

icon_file_handle open_icon_file(const char* name, icon_file_outcome* outcome)
{
    std::vector<wchar_t> path;
    try {
        if (!full_path(name, &path)) {
            *outcome = {true, ERROR_INVALID_NAME};
            return no_icon_file;
        }
    } catch (const std::bad_alloc&) {
        *outcome = {true, ERROR_NOT_ENOUGH_MEMORY};
        return no_icon_file;
    }
    // Shared for reading, writing and deleting: the tool never keeps anyone
    // from their files while it reads them.
    const HANDLE file = CreateFileW(path.data(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *outcome = {true, error, error == ERROR_TOO_MANY_OPEN_FILES, false,
                    trouble_of(error) == call_trouble::would_wait};
        return no_icon_file;
    }
    *outcome = {};
    return reinterpret_cast<icon_file_handle>(file);
}

void pause_before_trying_again()
{
    Sleep(static_cast<DWORD>(wait_pause_ms));
}

long long check_icon_file(icon_file_handle handle, icon_file_outcome* outcome)
{
    const HANDLE file = to_handle(handle);
    if (!is_regular_file(file)) {
        *outcome = {true, 0, false, true};
        return -1;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        *outcome = {true, GetLastError()};
        return -1;
    }
    *outcome = {};
    return size.QuadPart;
}

bool read_icon_bytes(icon_file_handle handle, unsigned char* buffer, std::size_t size,
                     std::size_t* got, unsigned long* error)
{
    DWORD result = 0;
    if (!with_policy(
            [handle, buffer, size, &result] {
                return ReadFile(to_handle(handle), buffer, static_cast<DWORD>(size), &result,
                                nullptr) != 0;
            },
            true)) {
        *error = GetLastError();
        return false;
    }
    *got = result;
    return true;
}

void close_icon_file(icon_file_handle handle)
{
    CloseHandle(to_handle(handle));
}

// Windows has no call that says whether a read would wait without making it,
// and no hint this tool has measured: every file counts as cached, and the
// loader reads each at its turn.
bool icon_file_cached(icon_file_handle)
{
    return true;
}

void hint_icon_file(icon_file_handle) {}

// The system's words, as the listing's failure gives them.
void describe_icon_file_error(unsigned long error, char* out, std::size_t size)
{
    describe_listing_error(error, out, size);
}
