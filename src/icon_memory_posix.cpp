#include "icon_memory.h"

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)

// Each request is an allocation of its own, so that AddressSanitizer guards
// the bounds of every record.
void* allocate_icon_memory(std::size_t size)
{
    return std::malloc(size);
}

#else

#include <sys/mman.h>

namespace {

// One huge page on x86-64: where the kernel grants huge pages, a whole block
// costs one page fault.
constexpr std::size_t block_size = std::size_t{2} << 20;
// Larger requests get memory of their own, so that the tail a block cannot
// fit stays small.
constexpr std::size_t largest_carved = block_size / 16;
constexpr std::size_t alignment = alignof(std::max_align_t);

unsigned char* block_next;
std::size_t block_left;

} // namespace

void* allocate_icon_memory(std::size_t size)
{
    if (size > largest_carved)
        return std::malloc(size);
    size = (size + alignment - 1) & ~(alignment - 1);
    if (size > block_left) {
        void* block = std::aligned_alloc(block_size, block_size);
        if (block == nullptr)
            return nullptr;
        // Only a hint: without huge pages the block fills page by page.
        madvise(block, block_size, MADV_HUGEPAGE);
        block_next = static_cast<unsigned char*>(block);
        block_left = block_size;
    }
    void* memory = block_next;
    block_next += size;
    block_left -= size;
    return memory;
}

#endif
