#include "output.h"
#include "utf16.h"

#include <algorithm>
#include <cstring>
#include <windows.h>

const char output_line_end[] = "\r\n";

namespace {

// A console shows UTF-16 through WriteConsoleW whatever its code page; the
// text is converted in pieces of at most this many bytes.
constexpr std::size_t console_piece = 8192;

char console_bytes[console_piece + 1];
char16_t console_units[console_piece + 1];
wchar_t console_text[console_piece + 1];

HANDLE standard_output()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool write_file(HANDLE handle, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const auto asked = static_cast<DWORD>(std::min(size, std::size_t{1} << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes, asked, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool write_console(HANDLE console, const char* bytes, std::size_t size)
{
    while (size > 0) {
        // Cut where a character begins, never inside one; text that is not
        // UTF-8 at all is cut anywhere, and goes out as it is below.
        std::size_t piece = std::min(size, console_piece);
        while (piece < size && piece > 0 &&
               (static_cast<unsigned char>(bytes[piece]) & 0xC0) == 0x80)
            --piece;
        if (piece == 0)
            piece = std::min(size, console_piece);
        std::memcpy(console_bytes, bytes, piece);
        console_bytes[piece] = '\0';
        // Names come escaped, so the text is always UTF-8; anything else goes
        // out as it is.
        if (!utf8_to_utf16(console_bytes, console_units, console_piece + 1))
            return write_file(console, bytes, size);
        DWORD count = 0;
        while (console_units[count] != u'\0') {
            console_text[count] = static_cast<wchar_t>(console_units[count]);
            ++count;
        }
        for (DWORD done = 0; done < count;) {
            DWORD written = 0;
            if (!WriteConsoleW(console, console_text + done, count - done, &written, nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        bytes += piece;
        size -= piece;
    }
    return true;
}

} // namespace

bool output_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(standard_output(), &mode) != 0;
}

bool write_output(const char* bytes, std::size_t size, bool terminal)
{
    const HANDLE handle = standard_output();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    return terminal ? write_console(handle, bytes, size) : write_file(handle, bytes, size);
}

bool close_standard_output()
{
    // Without a handle nothing was written, and writing already failed.
    const HANDLE handle = standard_output();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return true;
    return CloseHandle(handle) != 0;
}

void write_error(const char* text)
{
    // Nothing is left to tell if standard error cannot be written either.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    for (const char* line = text; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) {
            write_file(handle, line, std::strlen(line));
            return;
        }
        if (!write_file(handle, line, static_cast<std::size_t>(end - line)) ||
            !write_file(handle, output_line_end, sizeof output_line_end - 1))
            return;
        line = end + 1;
    }
}
