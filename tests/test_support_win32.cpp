/*
 * Converts between UTF-8 and the UTF-16 that Windows calls take, makes and removes temporary
 * directories and the files in them, and runs a program beside the test program as a child
 * process. run_program_in gives the child inheritable pipe ends for standard error and, unless
 * output is closed, standard output, then closes its own copies of the writing ends. It drains
 * both pipes on two threads while it waits, and ends the child with status 142 once time_limit_ms
 * has passed. temp_dir and working_dir undo their change in their destructors, and files are
 * written and removed through the "\\?\" form of their paths.
 */
#include "test_support_win32.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

std::wstring to_wide(const std::string& text)
{
    // No UTF-8 text yields more UTF-16 units than it has bytes, so size() + 1 leaves room for
    // every unit and the closing NUL.
    std::vector<char16_t> units(text.size() + 1);
    if (!utf8_to_utf16(text.c_str(), units.data(), units.size()))
        throw std::runtime_error("not UTF-8: " + text);
    // The result stops at the NUL the conversion wrote, not at the end of the buffer.
    return std::wstring(units.begin(),
                        units.begin() + std::char_traits<char16_t>::length(units.data()));
}

std::string to_utf8(const std::wstring& text)
{
    const std::u16string units(text.begin(), text.end());
    // The buffer is sized for utf8_bytes_per_utf16_unit bytes per unit, then cut to the byte count
    // utf16_to_utf8 returns.
    std::string bytes(units.size() * utf8_bytes_per_utf16_unit, '\0');
    bytes.resize(utf16_to_utf8(units.data(), units.size(), bytes.data()));
    return bytes;
}

// The directory this test program is in, with a trailing backslash.
std::wstring program_dir()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring text(path.data(), length);
    // With no separator in the path, npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.find_last_of(L"\\/") + 1);
}

// Closes the handle it holds when it goes out of scope; a null or INVALID_HANDLE_VALUE handle is
// left alone, so callers clear the field once they have closed the handle themselves.
struct handle_closer {
    HANDLE handle;
    ~handle_closer()
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Reads the pipe to its end, keeping at most child_output_cap bytes.
std::string read_pipe(HANDLE pipe)
{
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    // Reading goes on past the cap and drops the surplus, so a child that writes a lot never
    // blocks on a full pipe; the loop ends when ReadFile fails, as it does once every writing end
    // is closed.
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0)
        if (text.size() < child_output_cap)
            text.append(chunk, std::min<std::size_t>(got, child_output_cap - text.size()));
    return text;
}

void make_pipe(HANDLE* read_end, HANDLE* write_end)
{
    // Both ends are made inheritable, and then the reading end is taken back, so the child holds
    // only the end it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read_end, write_end, &inherit, 0))
        throw std::runtime_error("cannot create a pipe");
    SetHandleInformation(*read_end, HANDLE_FLAG_INHERIT, 0);
}

} // namespace

std::wstring wide_path(const std::string& dir, const std::string& name)
{
    // "\\?\" keeps the system from taking "CON.ICO" for the console.
    return L"\\\\?\\" + to_wide(dir + "\\" + name);
}

std::string examples_dir()
{
    // The relative path ICOMATCH_EXAMPLES_FROM_TESTS is appended to the test program's directory,
    // which already ends in a separator.
    return to_utf8(program_dir()) + ICOMATCH_EXAMPLES_FROM_TESTS;
}

child_result run_icomatch_in(const std::string& dir, child_output output)
{
    std::wstring binary = program_dir() + to_wide(ICOMATCH_BINARY_FROM_TESTS);
    for (wchar_t& c : binary)
        if (c == L'/')
            c = L'\\';
    // 60000 ms is the 60 s limit that run_icomatch_in's declaration promises.
    return run_program_in(dir, binary, L"", output, 60000);
}

std::wstring test_program()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

child_result run_program_in(const std::string& dir, const std::wstring& binary,
                            const std::wstring& arguments, child_output output,
                            unsigned long time_limit_ms)
{
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    // The error pipe is always made. The output pipe is made only when output is not closed, and
    // with vanished its reading end is closed at once, so the child's writes to it fail.
    make_pipe(&err_read, &err_write);
    const handle_closer err_reader{err_read};
    handle_closer err_writer{err_write};
    handle_closer out_reader{nullptr};
    handle_closer out_writer{nullptr};
    if (output != child_output::closed) {
        make_pipe(&out_read, &out_write);
        out_reader.handle = out_read;
        out_writer.handle = out_write;
        if (output == child_output::vanished) {
            CloseHandle(out_read);
            out_reader.handle = nullptr;
        }
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    // A closed output is a handle that names nothing: a null one would let
    // wine hand the child its own standard output.
    startup.hStdOutput = output == child_output::closed ? INVALID_HANDLE_VALUE : out_write;
    startup.hStdError = err_write;
    // The binary is quoted so that a path with spaces stays one argument; arguments are appended
    // as given, so callers quote them themselves.
    std::wstring command_line = L"\"" + binary + L"\"";
    if (!arguments.empty())
        command_line += L" " + arguments;
    const std::wstring directory = to_wide(dir);
    PROCESS_INFORMATION process{};
    // Inheriting handles (TRUE) is what hands the pipe ends in startup to the child.
    if (!CreateProcessW(binary.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, directory.c_str(), &startup, &process))
        throw std::runtime_error("cannot start " + to_utf8(binary));
    const handle_closer process_closer{process.hProcess};
    CloseHandle(process.hThread);
    // Only the child may hold the writing ends now, so that each pipe ends
    // when the child does.
    CloseHandle(err_writer.handle);
    err_writer.handle = nullptr;
    if (out_writer.handle != nullptr) {
        CloseHandle(out_writer.handle);
        out_writer.handle = nullptr;
    }

    // Both pipes are read beside the wait, which alone decides when the
    // child has had its time: a child that keeps its output open without end
    // is ended all the same, and its pipes end with it.
    child_result result;
    // The readers start before the wait, so a child that fills a pipe is not stalled. err_read is
    // captured by value, and out_reader by reference, because it outlives both joins.
    std::thread err_thread([&result, err_read] { result.err = read_pipe(err_read); });
    std::thread out_thread([&result, &out_reader] {
        if (out_reader.handle != nullptr)
            result.out = read_pipe(out_reader.handle);
    });
    // After TerminateProcess the second wait lets the child finish ending, so its pipe ends close
    // and both reader threads can finish.
    if (WaitForSingleObject(process.hProcess, time_limit_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 142);
        WaitForSingleObject(process.hProcess, INFINITE);
        result.timed_out = true;
    }
    err_thread.join();
    out_thread.join();
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    result.status = status;
    if (result.timed_out)
        ADD_FAILURE() << "the child ran longer than " << time_limit_ms << " ms and was ended";
    return result;
}

namespace {

// The system's temporary directory, UTF-8.
std::string system_temp_dir()
{
    wchar_t base[MAX_PATH + 1];
    // GetTempPathW returns 0 on failure; otherwise its result already ends in a backslash.
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0)
        throw std::runtime_error("no temporary directory");
    return to_utf8(std::wstring(base, length));
}

} // namespace

temp_dir::temp_dir() : temp_dir(system_temp_dir()) {}

temp_dir::temp_dir(const std::string& parent)
{
    std::wstring base = to_wide(parent);
    if (!base.empty() && base.back() != L'\\')
        base += L'\\';
    // The serial is shared by every temp_dir in the process, and the process id keeps separate
    // test programs apart, e.g. "icomatch-test-1234-0". A name that already exists makes
    // CreateDirectoryW fail, and the next serial is tried, up to 100 times.
    static std::atomic<unsigned> serial{0};
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring candidate = base + L"icomatch-test-" +
                                       std::to_wstring(GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(serial++);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path = to_utf8(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

temp_dir::~temp_dir()
{
    // Read-only files must be writable again before they can be removed; the
    // full path keeps "CON.ICO" a file.
    std::error_code ignored;
    // Errors while walking or removing are ignored, so a destructor never throws; every entry's
    // attributes are reset before remove_all.
    const std::filesystem::path root(L"\\\\?\\" + to_wide(path));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(root, ignored);
}

// saved is read before the directory changes, so the destructor can return to it; errors on return
// are ignored.
working_dir::working_dir(const std::string& dir) : saved(std::filesystem::current_path())
{
    std::filesystem::current_path(std::filesystem::path(to_wide(dir)));
}

working_dir::~working_dir()
{
    std::error_code ignored;
    std::filesystem::current_path(saved, ignored);
}

void write_file(const std::string& dir, const std::string& name, const std::string& bytes)
{
    // CREATE_ALWAYS truncates a file that exists, and share mode 0 keeps others out while it is
    // written.
    const HANDLE file = CreateFileW(wide_path(dir, name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + name);
    const handle_closer closer{file};
    DWORD written = 0;
    // Empty contents skip WriteFile. A short write counts as failure, and closer still closes the
    // handle when the exception leaves the function.
    if (!bytes.empty() &&
        (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
         written != bytes.size()))
        throw std::runtime_error("cannot write " + name);
}
