#include "failure.h"
#include "icomatch.h"
#include "icon_file.h"
#include "icon_memory.h"

#include <cstdint>
#include <cstring>

void load_icon(icon_record** icon_table, const char* file_name, std::size_t* loaded_count)
{
    load_opened_icon(icon_table, file_name, open_icon_file(file_name), loaded_count);
}

// The record, the name copy and the contents share one piece of memory: one
// allocation per file. The contents come last, so that an overrun runs off
// the piece, where a memory checker sees it.
void load_opened_icon(icon_record** icon_table, const char* file_name, const icon_file& file,
                      std::size_t* loaded_count)
{
    if (file.handle == no_icon_file)
        exit_cannot_open(file_name);
    if (file.length < 0)
        exit_cannot_read(file_name);
    // No memory could hold it; the check keeps the sum below from wrapping.
    if (static_cast<unsigned long long>(file.length) > SIZE_MAX / 2)
        exit_no_space();
    const auto length = static_cast<std::size_t>(file.length);

    const std::size_t name_size = std::strlen(file_name) + 1;
    auto* record = static_cast<icon_record*>(
        allocate_icon_memory(sizeof(icon_record) + name_size + length + 1));
    if (record == nullptr)
        exit_no_space();
    record->name = reinterpret_cast<char*>(record + 1);
    std::memcpy(record->name, file_name, name_size);
    record->data = reinterpret_cast<unsigned char*>(record->name + name_size);
    record->length = length;

    // A partial record (an I/O error, a file that shrank or grew) must never
    // be compared.
    if (!read_icon_file(file.handle, record->data, length))
        exit_cannot_read(file_name);
    close_icon_file(file.handle);

    icon_table[*loaded_count] = record;
    ++*loaded_count;
}
