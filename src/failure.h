// How a run that cannot go on ends: its one message on standard output, then
// the end of the process with that failure's status (exit_status.h). Every
// message is its own line.
#pragma once

// Prints "Cannot allocate space\n" and ends the process with status_no_memory.
[[noreturn]] void exit_no_space();

// Prints "Cannot open NAME\n" and ends the process with status_cannot_open.
[[noreturn]] void exit_cannot_open(const char* file_name);

// Prints "Cannot read NAME\n" and ends the process with status_cannot_read.
[[noreturn]] void exit_cannot_read(const char* file_name);
