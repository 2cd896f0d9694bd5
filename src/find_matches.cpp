#include "icomatch.h"

#include <cstdio>
#include <cstring>

void find_matches(icon_record* const* icon_table, std::size_t record_count)
{
    for (std::size_t j = 0; j < record_count; ++j) {
        const icon_record* first = icon_table[j];
        const std::size_t length = first->length;
        for (std::size_t k = j + 1; k < record_count; ++k) {
            const icon_record* second = icon_table[k];
            // Length first, so that most pairs cost one comparison; empty
            // files have nothing in common to report.
            if (second->length == length && length > 0 &&
                std::memcmp(first->data, second->data, length) == 0)
                std::printf("%s matches %s\n", first->name, second->name);
        }
    }
}
