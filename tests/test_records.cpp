#include "test_records.h"

#include <cstdio>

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
