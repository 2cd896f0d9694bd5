#include "icon_memory.h"

#include <cstdint>
#include <windows.h>

void* map_icon_region(std::size_t size)
{
    // Windows places allocations on 64 KiB boundaries and cannot give back
    // part of one: the region is reserved with a unit to spare and committed
    // from its first aligned address. The spare address space is never
    // touched and takes no memory. Committed pages read as zeros and are
    // backed only once touched.
    if (size > SIZE_MAX - icon_memory_region_unit)
        return nullptr;
    void* reserved =
        VirtualAlloc(nullptr, size + icon_memory_region_unit, MEM_RESERVE, PAGE_NOACCESS);
    if (reserved == nullptr)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(reserved);
    const std::size_t head =
        (icon_memory_region_unit - address % icon_memory_region_unit) % icon_memory_region_unit;
    void* region = VirtualAlloc(static_cast<unsigned char*>(reserved) + head, size, MEM_COMMIT,
                                PAGE_READWRITE);
    if (region == nullptr)
        VirtualFree(reserved, 0, MEM_RELEASE);
    return region;
}
