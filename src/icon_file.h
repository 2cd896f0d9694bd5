// One listed icon file's system calls, each made when it is asked for, and
// the error policy that every loader applies to every call it makes: the
// plain calls here, and the ring's submissions (load_window.h). The calls
// are those the loader needs and the C library's streams cannot make
// safely, and the two that let a cold directory be read at the disk's pace:
// telling whether a file is in memory already, and asking for it ahead of
// its read. Declared once, defined per platform (icon_file_posix.cpp,
// icon_file_win32.cpp); the policy itself is portable and defined here.
#pragma once

#include <cstddef>
#include <cstdint>

// A descriptor on POSIX systems, a HANDLE on Windows.
using icon_file_handle = std::intptr_t;

inline constexpr icon_file_handle no_icon_file = -1;

// --- The error policy ---
//
// A call that fails is made again, or not, by what its failure says:
// - Interrupted (EINTR: a signal came before it moved a byte): made again at
//   once, at most most_interrupted_calls times in a row. A signal is over at
//   once; a call interrupted a hundred times in a row is being interrupted
//   on purpose, and the run should say so rather than spin.
// - Would have to wait (EAGAIN: an open of a file under another process's
//   lease, which the system has been asked to break; a read on a file system
//   that honours O_NONBLOCK; on Windows a sharing or lock violation): made
//   again every wait_pause_ms, until longest_wait_ms after the first such
//   failure; after that it fails as the last call did.
// - Anything else decides at once.
// Only calls that may wait do: a call made ahead of its file's turn, which
// decides nothing, never waits; the ring's submissions are such calls (a
// submission refused for want of memory for a moment gives the ring up).

inline constexpr int most_interrupted_calls = 100;

// Short enough that a holder who lets go is seen within a frame or two of a
// person's wait, long enough that waiting costs no measurable processor time.
inline constexpr std::uint64_t wait_pause_ms = 10;

// A lease's holder is asked to let go when the open is first refused, and
// most let go within moments; a file server's oplock or delegation is a
// lease too. The system itself would wait its whole lease-break time (45 s
// by default on Linux) before breaking a lease by force: a clear failure
// after 5 s is better for a person than a run that seems hung.
inline constexpr std::uint64_t longest_wait_ms = 5000;

enum class call_trouble : unsigned char {
    interrupted, // made again at once
    would_wait,  // made again after a pause, until the deadline
    other,       // decides at once
};

enum class call_verdict : unsigned char {
    again,             // make the call again now
    again_after_pause, // wait wait_pause_ms, then make it again
    give_up,           // the call fails with what it said last
};

// The failures of one call so far.
struct call_tries {
    int interrupted = 0; // in a row
    bool waiting = false;
    std::uint64_t wait_deadline = 0; // monotonic ms; set at the first wait
};

// What to do after one failure of a call, as the policy above says; now_ms
// is a monotonic clock's reading in milliseconds. A call that may not wait
// gives up at a would_wait failure. A wait gives up once another pause
// would end past the deadline, so that no call waits longer than
// longest_wait_ms in all.
inline call_verdict after_failed_call(call_trouble trouble, call_tries* tries, bool may_wait,
                                      std::uint64_t now_ms)
{
    switch (trouble) {
    case call_trouble::interrupted:
        return ++tries->interrupted <= most_interrupted_calls ? call_verdict::again
                                                              : call_verdict::give_up;
    case call_trouble::would_wait:
        tries->interrupted = 0;
        if (!may_wait)
            return call_verdict::give_up;
        if (!tries->waiting) {
            tries->waiting = true;
            tries->wait_deadline = now_ms + longest_wait_ms;
        }
        return now_ms + wait_pause_ms <= tries->wait_deadline ? call_verdict::again_after_pause
                                                              : call_verdict::give_up;
    case call_trouble::other:
        break;
    }
    return call_verdict::give_up;
}

// --- The calls ---

// How one call went, beyond its result.
struct icon_file_outcome {
    bool failed = false;
    // The system's number for why it failed (errno, or GetLastError on
    // Windows); 0 otherwise.
    unsigned long error = 0;
    // An open failed only because the process or the system had no handle
    // left: the same name may open once another file is closed.
    bool out_of_handles = false;
    // The name was opened, or refused, as something other than a regular
    // file: a FIFO, a device, a directory or a symbolic link took it.
    bool not_regular = false;
    // An open would have to wait for another program (a lease's holder,
    // which the system has now asked to let go; on Windows a program holding
    // the file without sharing): the loader waits, as the policy says.
    bool would_wait = false;
};

// Opens the bare name (UTF-8) in the current directory read-only, without
// following a symbolic link, without locking anyone else out of the file and
// without waiting on a FIFO or a device that took the name since it was
// listed. Returns the handle, or no_icon_file with *outcome saying why. An
// interrupted open is made again as the policy above says; one that would
// wait is not (outcome->would_wait): the loader waits for it, making other
// files' steps meanwhile. What was opened is checked by check_icon_file.
icon_file_handle open_icon_file(const char* name, icon_file_outcome* outcome);

// Waits wait_pause_ms: the pause between two tries of an open that would
// wait.
void pause_before_trying_again();

// The open file's length in bytes, taken now; -1 with *outcome saying why
// when it cannot be taken, or when the file is not a regular file (then
// outcome->not_regular). The policy above is applied.
long long check_icon_file(icon_file_handle handle, icon_file_outcome* outcome);

// One read of at most size bytes (size <= largest_icon_read) from the open
// file's position into buffer: true with *got set to the bytes read, 0 at
// the end of the file; false with *error set to the system's number when the
// read failed. The policy above is applied: reads are made only at a file's
// turn, so a read that would wait waits.
bool read_icon_bytes(icon_file_handle handle, unsigned char* buffer, std::size_t size,
                     std::size_t* got, unsigned long* error);

// The most bytes one read asks for: Linux moves at most about 2 GiB per read
// and ReadFile takes a 32-bit count; 1 GiB is well inside both.
inline constexpr std::size_t largest_icon_read = std::size_t{1} << 30;

void close_icon_file(icon_file_handle handle);

// Whether the first byte of the open file can be read without waiting on the
// disk: false when the system says that reading it would wait, and when the
// file system cannot answer (most often a share, where reading ahead pays
// most). True where the system itself has no such question, and on any other
// failure. Leaves the position that read_icon_bytes reads from unchanged.
bool icon_file_cached(icon_file_handle handle);

// Asks the system to start reading the open file into memory now, so that
// its reads later find it there. Only a hint: it never waits on the disk, and
// whether or not it is taken changes nothing else. Does nothing where the
// system has no such hint.
void hint_icon_file(icon_file_handle handle);

// Writes the system's own message for error, a number this file's functions
// gave, to out, which has room for size bytes (at least 1): one line without
// a line end, NUL-terminated, cut short if it does not fit.
void describe_icon_file_error(unsigned long error, char* out, std::size_t size);
