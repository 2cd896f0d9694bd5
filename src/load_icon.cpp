#include "file_length.h"
#include "icomatch.h"
#include "icon_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void exit_no_space()
{
    std::fputs("Cannot allocate space\n", stdout);
    std::exit(98);
}

namespace {

[[noreturn]] void exit_with_name(const char* format, const char* file_name, int status)
{
    std::printf(format, file_name);
    std::exit(status);
}

} // namespace

// The record, the name copy and the contents share one block: one allocation
// per file, and a record's first bytes of contents sit right after it. The
// contents come last, so that an overrun runs off the block, where a memory
// checker sees it.
void load_icon(icon_record** icon_table, const char* file_name, std::size_t* loaded_count)
{
    // Read only: the tool never writes, and must work on files the user may
    // not write.
    std::FILE* file = std::fopen(file_name, "rb");
    if (file == nullptr)
        exit_with_name("Cannot open %s\n", file_name, 99);
    // The whole file is read with one call, straight into the record.
    std::setvbuf(file, nullptr, _IONBF, 0);

    const long long size = file_length(file);
    if (size < 0)
        exit_with_name("Cannot read %s\n", file_name, 97);
    // No block could hold it; the check keeps the sum below from wrapping.
    if (static_cast<unsigned long long>(size) > SIZE_MAX / 2)
        exit_no_space();
    const auto length = static_cast<std::size_t>(size);

    const std::size_t name_size = std::strlen(file_name) + 1;
    auto* record = static_cast<icon_record*>(
        allocate_icon_memory(sizeof(icon_record) + name_size + length + 1));
    if (record == nullptr)
        exit_no_space();
    record->name = reinterpret_cast<char*>(record + 1);
    std::memcpy(record->name, file_name, name_size);
    record->data = reinterpret_cast<unsigned char*>(record->name + name_size);
    record->length = length;

    // A short read (an I/O error, a file that shrank) must never leave a
    // partial record to be compared.
    if (std::fread(record->data, 1, length, file) != length)
        exit_with_name("Cannot read %s\n", file_name, 97);
    std::fclose(file);

    icon_table[*loaded_count] = record;
    ++*loaded_count;
}
