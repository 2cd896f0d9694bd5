#include "icon_memory.h"

#include <cstdint>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// One huge page on x86-64: where the kernel grants huge pages, a whole block
// costs one page fault.
constexpr std::size_t block_size = std::size_t{2} << 20;
constexpr std::size_t alignment = alignof(std::max_align_t);

#if defined(__SANITIZE_ADDRESS__)
// Poisoned bytes left after every piece: a read or write past a piece's end
// lands here, and the sanitizer reports it.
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

unsigned char* block_next;
std::size_t block_left;

void* map_memory(std::size_t size)
{
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

// A block must start on a huge-page boundary to be backed by one huge page:
// map twice its size and give back what lies outside the aligned block.
unsigned char* map_block()
{
    auto* mapped = static_cast<unsigned char*>(map_memory(2 * block_size));
    if (mapped == nullptr)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::size_t head = (block_size - address % block_size) % block_size;
    unsigned char* block = mapped + head;
    if (head > 0)
        munmap(mapped, head);
    munmap(block + block_size, block_size - head);
    // Only a hint: without huge pages the block fills page by page.
    madvise(block, block_size, MADV_HUGEPAGE);
    return block;
}

} // namespace

void* allocate_icon_memory(std::size_t size)
{
    if (size > icon_memory_largest_carved) {
        if (size > SIZE_MAX - guard_gap)
            return nullptr;
        void* memory = map_memory(size + guard_gap);
        if (memory != nullptr) {
            poison(memory, size + guard_gap);
            unpoison(memory, size);
        }
        return memory;
    }
    const std::size_t step = (size + guard_gap + alignment - 1) & ~(alignment - 1);
    if (step > block_left) {
        unsigned char* block = map_block();
        if (block == nullptr)
            return nullptr;
        poison(block, block_size);
        block_next = block;
        block_left = block_size;
    }
    void* memory = block_next;
    block_next += step;
    block_left -= step;
    unpoison(memory, size);
    return memory;
}
