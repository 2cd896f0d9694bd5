// The one file operation the standard C library lacks.
#pragma once

#include <cstdio>

// Returns the length in bytes of the open file, taken from the file itself
// (not from its name, which may name another file by now), or -1 when it
// cannot be taken.
long long file_length(std::FILE* file);
