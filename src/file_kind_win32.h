// What makes a Windows directory entry or open file a file of its own, for
// the listing (dir_listing_win32.cpp) and the open (icon_file_win32.cpp)
// alike.
#pragma once

#include <windows.h>

// Whether attributes and reparse_tag (meaningful only with
// FILE_ATTRIBUTE_REPARSE_POINT) are those of a file holding its own data:
// not a directory or a device, and not a symbolic link or junction, which
// stand for another name. Any other reparse point (a cloud placeholder, a
// deduplicated file) holds the file's own data.
inline bool holds_its_own_data(DWORD attributes, DWORD reparse_tag)
{
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
           !IsReparseTagNameSurrogate(reparse_tag);
}
