// Memory for loaded icons, which is never given back before the process ends.
#pragma once

#include <cstddef>

// Returns size bytes aligned for any record, valid until the process ends,
// or nullptr when they cannot be had. Small requests are carved one after
// another from large blocks, so that loading thousands of icons does not take
// a page fault for every few of them.
void* allocate_icon_memory(std::size_t size);
