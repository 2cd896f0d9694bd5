// The floor for any tool that reads every icon: list the directory, then open,
// read to the end and close each file whose name matches "*.ICO".
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <unistd.h>
#include <vector>

int main()
{
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return 1;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_type == DT_REG && fnmatch("*.ICO", entry->d_name, FNM_CASEFOLD) == 0)
            names.emplace_back(entry->d_name);
    closedir(dir);

    static char buffer[1 << 16];
    unsigned long total = 0;
    for (const std::string& name : names) {
        const int fd = open(name.c_str(), O_RDONLY);
        if (fd < 0)
            return 1;
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            total += static_cast<unsigned long>(got);
        close(fd);
    }
    return total == 0;
}
