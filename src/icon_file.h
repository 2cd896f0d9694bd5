// Opening and reading one listed icon file: the only file operations the
// loader needs, and the ones the C library's streams cannot do safely; and
// the two that let a cold directory be read at the disk's pace: telling
// whether a file is in memory already, and asking for it ahead of its read.
// Everything here is one system call or a few, made at once; the loop that
// reads a file whole is portable (load_file.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// A descriptor on POSIX systems, a HANDLE on Windows.
using icon_file_handle = std::intptr_t;

inline constexpr icon_file_handle no_icon_file = -1;

struct icon_file {
    icon_file_handle handle; // no_icon_file when the name could not be opened as a regular file
    long long length;        // the open file's length in bytes; -1 when it cannot be taken
    // The open failed only because the process or the system had no handle
    // left: the same name may open once another file is closed.
    bool out_of_handles = false;
    // The name was opened, or refused, as something other than a regular
    // file: a FIFO, a device, a directory or a symbolic link took it.
    bool not_regular = false;
    // The system's number for why the open failed or the length could not be
    // taken (errno, or GetLastError on Windows); 0 otherwise.
    unsigned long error = 0;
};

// Opens the bare name (UTF-8) in the current directory read-only, without
// following a symbolic link, without locking anyone else out of the file and
// without waiting on a FIFO or a device that took the name since it was
// listed, and takes its length from the open file. A name that is not a
// regular file by the time it is opened counts as one that cannot be opened
// (handle no_icon_file, not_regular set). Calls interrupted, or that would
// have to wait, are made again as load_pass.h's error policy says; but ahead
// of the file's turn (at_turn false) an open that would wait is not: the
// file's turn decides.
icon_file open_icon_file(const char* name, bool at_turn = true);

// Takes the open file's length again, now: file->length, or -1 with
// file->error set when it cannot be taken.
void take_icon_file_length(icon_file* file);

// One read of at most size bytes (size <= largest_icon_read) from the open
// file's position into buffer: true with *got set to the bytes read, 0 at the
// end of the file; false with *error set to the system's number when the read
// failed. A read interrupted before it moved a byte, or that would have to
// wait, is made again as load_pass.h's error policy says.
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
