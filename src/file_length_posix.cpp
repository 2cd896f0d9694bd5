#include "file_length.h"

#include <sys/stat.h>

// One fstat, where fseek and ftell would cost two seeks more.
long long file_length(std::FILE* file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return -1;
    return st.st_size;
}
