#include "icon_memory.h"

#include <windows.h>

void* map_icon_region(std::size_t size);

void* map_icon_region(std::size_t size)
{
    // Committed pages are backed only when first touched, and read as zeros.
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Until the carving is shared by every platform: one region per request.
void* allocate_icon_memory(std::size_t size)
{
    return map_icon_region(size);
}
