// Memory for the icon table and the loaded records, which is never given back
// before the process ends.
#pragma once

#include <cstddef>

// --- Portable (icon_memory.cpp) ---

// Returns size bytes aligned for any object, valid until the process ends, or
// nullptr when they cannot be had. Pieces are carved back to back from large
// regions, a file's contents of any size among them, so that holding every
// file costs its bytes and hardly more: no page is shared by two regions, no
// region is left with a touched but unused tail, and where the system grants
// huge pages a region fills a huge page per fault. Under AddressSanitizer
// every byte outside the pieces handed out stays poisoned, so that an overrun
// from one piece into the next is reported.
void* allocate_icon_memory(std::size_t size);

// The first region's size; each later one is twice the one before (up to
// icon_memory_largest_region), or the piece that did not fit, if larger.
// 64 MiB holds the table and records of a large directory of small icons
// (70,000 of 766 bytes take 58 MB), so most runs map once; what a region
// leaves untouched costs address space only, which a limit on it (ulimit
// -v) counts. Doubling keeps the regions few as the files grow; past 1 GiB
// a region would hold back more address space than one mapping more a
// gibibyte saves.
inline constexpr std::size_t icon_memory_first_region = std::size_t{64} << 20;
inline constexpr std::size_t icon_memory_largest_region = std::size_t{1} << 30;

// --- Platform (icon_memory_posix.cpp, icon_memory_win32.cpp) ---

// A multiple of which every region's size is, and to which it is aligned, on
// every platform: 2 MiB, the size of a huge page where pages are 4 KiB (as on
// x86-64 Linux), so that there a region is made of whole huge pages.
inline constexpr std::size_t icon_memory_region_unit = std::size_t{2} << 20;

// Maps size bytes (a multiple of icon_memory_region_unit) of fresh zeroed
// read-write memory aligned to icon_memory_region_unit, that lives until the
// process ends and takes physical memory only where it is touched; nullptr
// when they cannot be had.
void* map_icon_region(std::size_t size);
