#include "output.h"
#include "progress.h"
#include "utf16.h"

#include <algorithm>
#include <cstring>
#include <windows.h>

const char output_line_end[] = "\r\n";

namespace {

// A console shows UTF-16 through WriteConsoleW whatever its code page; the
// text is converted in pieces of at most this many bytes, each written in
// one call. Windows has passed a console write through a heap of 64 KiB that
// the process's console calls share, and refused one that did not fit
// (ERROR_NOT_ENOUGH_MEMORY): a piece is at most 16 KiB of UTF-16, a byte
// giving at most one unit. It still holds whole the most the tool writes to
// a console at once, a line (the longest, a match line of two escaped names
// of 765 bytes each, is under 6,200 bytes).
constexpr std::size_t console_piece = 8192;

char console_bytes[console_piece + 1];
char16_t console_units[console_piece + 1];
wchar_t console_text[console_piece + 1];

HANDLE standard_output()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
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
    return is_console(standard_output());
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
    clear_progress();
    // Nothing is left to tell if standard error cannot be written either.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    // On a console the text goes as UTF-16, whatever the console's code page,
    // as standard output's lines do there: a name beyond ASCII, or the
    // system's words in the user's language, are shown as they are. Names
    // in it come escaped as a terminal is given them (report_why).
    const bool console = is_console(handle);
    const auto write = [handle, console](const char* bytes, std::size_t size) {
        return console ? write_console(handle, bytes, size) : write_file(handle, bytes, size);
    };
    for (const char* line = text; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) {
            write(line, std::strlen(line));
            return;
        }
        if (!write(line, static_cast<std::size_t>(end - line)) ||
            !write(output_line_end, sizeof output_line_end - 1))
            return;
        line = end + 1;
    }
}
