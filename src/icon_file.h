// Opening and reading one listed icon file: the only file operations the
// loader needs, and the ones the C library's streams cannot do safely; and
// the two that let a cold directory be read at the disk's pace: telling
// whether a file is in memory already, and asking for it ahead of its read.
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
};

// Opens the bare name (UTF-8) in the current directory read-only, without
// following a symbolic link, without locking anyone else out of the file and
// without waiting on a FIFO or a device that took the name since it was
// listed, and takes its length from the open file. A name that is not a
// regular file by the time it is opened counts as one that cannot be opened
// (handle no_icon_file).
icon_file open_icon_file(const char* name);

// Reads the open file whole into buffer, which has room for length + 1 bytes.
// Returns true when the file held exactly length bytes; false when a read
// failed, or the file ended early or went on past length (it shrank or grew
// since its length was taken). One read on the ordinary path: the spare byte
// is what shows that the file ends where its length said.
bool read_icon_file(icon_file_handle handle, unsigned char* buffer, std::size_t length);

void close_icon_file(icon_file_handle handle);

// Whether the first byte of the open file can be read without waiting on the
// disk: false only when the system says that reading it would wait. True
// where that cannot be told (a system or file system that cannot say, or any
// failure). Leaves the position that read_icon_file reads from unchanged.
bool icon_file_cached(icon_file_handle handle);

// Asks the system to start reading the open file into memory now, so that
// read_icon_file later finds it there. Only a hint: it never waits on the
// disk, and whether or not it is taken changes nothing else. Does nothing
// where the system has no such hint.
void hint_icon_file(icon_file_handle handle);
