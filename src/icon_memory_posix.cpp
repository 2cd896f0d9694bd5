#include "icon_memory.h"

#include <cstdint>
#include <sys/mman.h>

void* map_icon_region(std::size_t size)
{
    // Mapped with room to spare, so that an aligned region can be cut out and
    // the rest given back.
    if (size > SIZE_MAX - icon_memory_region_unit)
        return nullptr;
    void* mapped = mmap(nullptr, size + icon_memory_region_unit, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<unsigned char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head =
        (icon_memory_region_unit - address % icon_memory_region_unit) % icon_memory_region_unit;
    if (head > 0)
        munmap(start, head);
    munmap(start + head + size, icon_memory_region_unit - head);
    // Only a hint: without huge pages the region fills page by page.
    madvise(start + head, size, MADV_HUGEPAGE);
    return start + head;
}
