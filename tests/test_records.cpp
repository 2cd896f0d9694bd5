#include "test_records.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed;
std::atomic<std::size_t> calls;
std::size_t failing_from;
bool failing_once;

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

// The replacements, the forms that do not throw among them: malloc and free
// underneath, as the library's own, so that every allocation of the program,
// armed or not, pairs with its release whichever form made it.
void* operator new(std::size_t size)
{
    if (armed) {
        const std::size_t call = ++calls;
        if (call == failing_from || (!failing_once && call > failing_from))
            throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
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
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

std::string numbered(std::size_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "R%zu", i);
    return name;
}

record_set make_records(const std::vector<std::string>& contents)
{
    record_set set;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        set.names.push_back(contents.size() <= 26 ? std::string(1, static_cast<char>('A' + i))
                                                  : numbered(i));
        set.buffers.push_back(contents[i] + '\0');
    }
    // Filled only once no vector above grows again, so that no pointer moves.
    for (std::size_t i = 0; i < contents.size(); ++i)
        set.records.push_back({set.names[i].data(),
                               reinterpret_cast<unsigned char*>(set.buffers[i].data()),
                               contents[i].size()});
    for (icon_record& record : set.records)
        set.table.push_back(&record);
    return set;
}
