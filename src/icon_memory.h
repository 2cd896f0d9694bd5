// Memory for the icon table and the loaded records, which is never given back
// before the process ends.
#pragma once

#include <cstddef>

// Requests above this many bytes get a mapping of their own; smaller ones are
// carved one after another from 2 MiB blocks.
inline constexpr std::size_t icon_memory_largest_carved = std::size_t{128} << 10;

// Returns size bytes aligned for any object, valid until the process ends, or
// nullptr when they cannot be had. Carving spares loading thousands of icons a
// page fault for every few of them. Under AddressSanitizer every byte outside
// the pieces handed out stays poisoned, so that an overrun from one piece into
// the next is reported.
void* allocate_icon_memory(std::size_t size);
