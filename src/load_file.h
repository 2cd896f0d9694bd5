// Loading one file into its record, as every loader does it: the record's
// memory, and the read loop that fills it and tells whether the file was
// read whole. Portable: the system calls are icon_file.h's.
#pragma once

#include "failure.h"
#include "icomatch.h"
#include "icon_file.h"

#include <cstddef>

// A new record for a file of length bytes named name: the record, the name
// copy and length + 1 bytes for the contents, in one piece of icon memory
// (icon_memory.h), name and length set, contents not yet read. nullptr when
// the memory cannot be had.
icon_record* new_icon_record(const char* name, std::size_t length);

// One file's read into its record: length + 1 bytes are asked for in all,
// so that a file that grew shows.
struct read_progress {
    std::size_t length;  // the file's length when it was opened
    std::size_t got = 0; // bytes read so far, at the start of the buffer
};

enum class read_outcome {
    more,   // read again: next_read_size bytes at offset got
    whole,  // the file held exactly length bytes
    grew,   // it held more
    shrank, // it ended before length
};

// The bytes the next read asks for: the rest of length + 1, at most
// largest_icon_read.
std::size_t next_read_size(const read_progress& progress);

// Takes in a read that asked for asked bytes and moved result bytes. A read
// that comes short before length is followed by another (a system may move
// less than asked). Growth is caught when a read moves any byte past length:
// every read asks for the rest of length + 1 (up to largest_icon_read), so
// a file that had grown by the time of the read that reached its old end
// shows by that extra byte, and gives grew. A read that reaches length
// exactly and moves less than it asked is taken as the end without another
// read, as a regular file's read says it: bytes appended after that read are
// not seen, and the file is whole at the length it had when it was opened.
// A read that moves nothing before length gives shrank.
read_outcome after_read(read_progress* progress, std::size_t asked, std::size_t result);

// Reads the open file whole into buffer (room for length + 1 bytes) from its
// position, read by read (read_icon_bytes). True when the file held exactly
// length bytes; otherwise false with *why set: read_error and the system's
// number, grew or shrank.
bool read_icon_file(icon_file_handle handle, unsigned char* buffer, std::size_t length,
                    load_failure* why);

// The failure, if any, that an open_icon_file result says: cannot_open or
// not_regular when it could not be opened, read_error when its length could
// not be taken, no_memory when no memory could hold it; kind none when the
// file may be read.
load_failure opened_failure(const icon_file& file);
