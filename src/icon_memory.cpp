#include "icon_memory.h"

#include <algorithm>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::size_t alignment = alignof(std::max_align_t);

#if defined(__SANITIZE_ADDRESS__)
// Poisoned bytes left after every piece: a read or write past a piece's end
// lands here, and the sanitizer reports it, rather than in the next piece,
// where it would pass unseen. 32: one that begins up to 32 bytes past the end
// (an index off by a little, or by a whole AVX2 vector, the widest access in
// the tool) is caught; only sanitized builds pay the gap.
constexpr std::size_t guard_gap = 32;

void poison(void* memory, std::size_t size)
{
    ASAN_POISON_MEMORY_REGION(memory, size);
}

void unpoison(void* memory, std::size_t size)
{
    ASAN_UNPOISON_MEMORY_REGION(memory, size);
}
#else
constexpr std::size_t guard_gap = 0;

void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

unsigned char* region_next;
std::size_t region_left;
std::size_t last_region_size;

// size rounded up to a multiple of unit (a power of two), or 0 when that
// does not fit in a size_t.
std::size_t round_up(std::size_t size, std::size_t unit)
{
    return size > SIZE_MAX - (unit - 1) ? 0 : (size + unit - 1) & ~(unit - 1);
}

// A new region with room for step bytes. The tail of the region before is
// left as it is: never touched, it costs no memory.
bool start_region(std::size_t step)
{
    const std::size_t least = round_up(step, icon_memory_region_unit);
    if (least == 0)
        return false;
    const std::size_t grown = last_region_size == 0
                                  ? icon_memory_first_region
                                  : std::min(2 * last_region_size, icon_memory_largest_region);
    std::size_t size = std::max(least, grown);
    void* region = map_icon_region(size);
    // Under a limit on address space the growth may be what does not fit.
    if (region == nullptr && size > least) {
        size = least;
        region = map_icon_region(size);
    }
    if (region == nullptr)
        return false;
    poison(region, size);
    region_next = static_cast<unsigned char*>(region);
    region_left = size;
    last_region_size = size;
    return true;
}

} // namespace

void* allocate_icon_memory(std::size_t size)
{
    if (size > SIZE_MAX / 2)
        return nullptr;
    // Even an empty piece takes a place of its own.
    const std::size_t step = round_up(std::max<std::size_t>(size + guard_gap, 1), alignment);
    if (step > region_left && !start_region(step))
        return nullptr;
    void* memory = region_next;
    region_next += step;
    region_left -= step;
    unpoison(memory, size);
    return memory;
}
