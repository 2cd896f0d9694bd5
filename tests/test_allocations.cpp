#include "test_allocations.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> armed;
std::atomic<std::size_t> calls;
std::size_t failing_from;
bool failing_once;

// Each allocation's size is kept in a header in front of it, as large as the
// alignment malloc gives, so that what it returns keeps that alignment.
constexpr std::size_t header_size = alignof(std::max_align_t);
std::atomic<bool> counting;
std::atomic<long long> bytes_held;
std::atomic<long long> most_bytes_held;

void add_held(long long bytes)
{
    const long long held = bytes_held += bytes;
    long long most = most_bytes_held;
    while (held > most && !most_bytes_held.compare_exchange_weak(most, held)) {
    }
}

void release(void* memory)
{
    if (memory == nullptr)
        return;
    unsigned char* start = static_cast<unsigned char*>(memory) - header_size;
    std::size_t size;
    std::memcpy(&size, start, sizeof size);
    if (counting)
        add_held(-static_cast<long long>(size));
    std::free(start);
}

} // namespace

void fail_allocations(std::size_t first, bool only_one)
{
    failing_from = first;
    failing_once = only_one;
    calls = 0;
    armed = true;
}

std::size_t stop_failing_allocations()
{
    armed = false;
    return calls;
}

void count_allocated_bytes()
{
    bytes_held = 0;
    most_bytes_held = 0;
    counting = true;
}

std::size_t stop_counting_allocated_bytes()
{
    counting = false;
    return static_cast<std::size_t>(most_bytes_held);
}

// The replacements, the forms that do not throw among them: malloc and free
// underneath, each allocation behind its header, so that every allocation of
// the program, armed or counted or not, pairs with its release whichever form
// made it.
void* operator new(std::size_t size)
{
    if (armed) {
        const std::size_t call = ++calls;
        if (call == failing_from || (!failing_once && call > failing_from))
            throw std::bad_alloc();
    }
    if (size > SIZE_MAX - header_size)
        throw std::bad_alloc();
    auto* start = static_cast<unsigned char*>(std::malloc(header_size + size));
    if (start == nullptr)
        throw std::bad_alloc();
    std::memcpy(start, &size, sizeof size);
    if (counting)
        add_held(static_cast<long long>(size));
    return start + header_size;
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    release(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    release(memory);
}

void operator delete(void* memory) noexcept
{
    release(memory);
}

void operator delete[](void* memory) noexcept
{
    release(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    release(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    release(memory);
}
