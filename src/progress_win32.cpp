#include "progress.h"
#include "utf16.h"

#include <cstring>
#include <windows.h>

bool error_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t error_terminal_columns()
{
    // The screen buffer's width, where the console wraps a line; the window
    // may show less of it.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) || info.dwSize.X <= 0)
        return 0;
    return static_cast<std::size_t>(info.dwSize.X);
}

std::uint64_t monotonic_milliseconds()
{
    return GetTickCount64();
}

void write_progress(const char* text, std::size_t size)
{
    // As UTF-16, which a console shows whatever its code page: a name in the
    // line may go beyond ASCII. The line is a few hundred bytes at most. A
    // line that cannot be shown is no loss: it only told how far the run is.
    char bytes[2048];
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    char16_t units[sizeof bytes];
    if (size >= sizeof bytes)
        return;
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    std::memcpy(bytes, text, size);
    bytes[size] = '\0';
    if (!utf8_to_utf16(bytes, units, sizeof units / sizeof units[0]))
        return;
    DWORD count = 0;
    while (units[count] != u'\0')
        ++count;
    wchar_t wide[sizeof bytes];
    for (DWORD i = 0; i < count; ++i)
        wide[i] = static_cast<wchar_t>(units[i]);
    for (DWORD done = 0; done < count;) {
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide + done, count - done, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}
