#include "load_file.h"
#include "icon_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The record, the name copy and the contents share one piece of memory: one
// allocation per file. The contents come last, so that an overrun runs off
// the piece, where a memory checker sees it.
icon_record* new_icon_record(const char* name, std::size_t length)
{
    const std::size_t name_size = std::strlen(name) + 1;
    // No memory could hold it; the check keeps the sum below from wrapping.
    if (length > SIZE_MAX / 2)
        return nullptr;
    auto* record = static_cast<icon_record*>(
        allocate_icon_memory(sizeof(icon_record) + name_size + length + 1));
    if (record == nullptr)
        return nullptr;
    record->name = reinterpret_cast<char*>(record + 1);
    std::memcpy(record->name, name, name_size);
    record->data = reinterpret_cast<unsigned char*>(record->name + name_size);
    record->length = length;
    return record;
}

std::size_t next_read_size(const read_progress& progress)
{
    return std::min(progress.length + 1 - progress.got, largest_icon_read);
}

read_outcome after_read(read_progress* progress, std::size_t asked, std::size_t result)
{
    progress->got += result;
    if (progress->got > progress->length)
        return read_outcome::grew;
    if (result == 0)
        return progress->got == progress->length ? read_outcome::whole : read_outcome::shrank;
    // Short at the length: the end, as a regular file's read says it. Short
    // before it: a system may move less than asked (a signal, a share), so
    // the next read tells.
    if (result < asked && progress->got == progress->length)
        return read_outcome::whole;
    return read_outcome::more;
}

bool read_icon_file(icon_file_handle handle, unsigned char* buffer, std::size_t length,
                    load_failure* why)
{
    read_progress progress{length};
    for (;;) {
        const std::size_t asked = next_read_size(progress);
        std::size_t got = 0;
        unsigned long error = 0;
        if (!read_icon_bytes(handle, buffer + progress.got, asked, &got, &error)) {
            *why = {load_failure_kind::read_error, error};
            return false;
        }
        switch (after_read(&progress, asked, got)) {
        case read_outcome::more:
            continue;
        case read_outcome::whole:
            return true;
        case read_outcome::grew:
            *why = {load_failure_kind::grew};
            return false;
        case read_outcome::shrank:
            *why = {load_failure_kind::shrank};
            return false;
        }
    }
}

load_failure opened_failure(const icon_file& file)
{
    if (file.handle == no_icon_file)
        return {file.not_regular ? load_failure_kind::not_regular : load_failure_kind::cannot_open,
                file.error};
    if (file.length < 0)
        return {load_failure_kind::read_error, file.error};
    if (static_cast<unsigned long long>(file.length) > SIZE_MAX / 2)
        return {load_failure_kind::no_memory, 0, static_cast<unsigned long long>(file.length)};
    return {};
}

void load_icon(icon_record** icon_table, const char* file_name, const icon_file& file,
               icon_record* spare, std::size_t* loaded_count)
{
    load_failure why = opened_failure(file);
    if (why.kind != load_failure_kind::none)
        exit_load_failure(file_name, why);
    const auto length = static_cast<std::size_t>(file.length);
    icon_record* record = spare;
    if (record != nullptr && length <= record->length)
        record->length = length;
    else
        record = new_icon_record(file_name, length);
    if (record == nullptr)
        exit_load_failure(file_name, {load_failure_kind::no_memory, 0,
                                      static_cast<unsigned long long>(file.length)});
    // A partial record (an I/O error, a file that shrank or grew) must never
    // be compared.
    if (!read_icon_file(file.handle, record->data, record->length, &why))
        exit_load_failure(file_name, why);
    close_icon_file(file.handle);

    icon_table[*loaded_count] = record;
    ++*loaded_count;
}
