#include "progress.h"

#include <windows.h>

bool error_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::uint64_t monotonic_milliseconds()
{
    return GetTickCount64();
}

void write_progress(const char* text, std::size_t size)
{
    // ASCII, which every code page shows alike: WriteFile is enough. A line
    // that cannot be shown is no loss: it only told the count.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text, static_cast<DWORD>(size), &written, nullptr);
}
