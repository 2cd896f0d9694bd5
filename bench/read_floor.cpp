// The floor for any tool that reads every icon: list the directory, then open,
// read to the end and close each file whose name matches "*.ICO".
//
// read_floor --keep: the same, but each file's bytes are kept, as icomatch
// keeps them (its length from fstat, one read into fresh memory taken from
// 2 MiB blocks that may be huge pages): the floor for a tool that holds every
// file in memory.
//
// read_floor --keep --relist: that, with the directory listed twice, once to
// count and once to load, as icomatch lists it: the floor for its design.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t block_size = std::size_t{2} << 20;

// Fresh memory for size bytes (at most a block), carved as icomatch carves it.
unsigned char* keep_memory(std::size_t size)
{
    static unsigned char* next;
    static std::size_t left;
    if (size > left) {
        void* mapped = mmap(nullptr, 2 * block_size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        const auto address = reinterpret_cast<std::uintptr_t>(mapped);
        next =
            static_cast<unsigned char*>(mapped) + (block_size - address % block_size) % block_size;
        madvise(next, block_size, MADV_HUGEPAGE);
        left = block_size;
    }
    unsigned char* memory = next;
    const std::size_t step = (size + 15) & ~std::size_t{15};
    next += step;
    left -= step;
    return memory;
}

std::vector<std::string> list_icons()
{
    std::vector<std::string> names;
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_type == DT_REG && fnmatch("*.ICO", entry->d_name, FNM_CASEFOLD) == 0)
            names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    bool keep = false;
    bool relist = false;
    for (int i = 1; i < argc; ++i) {
        keep = keep || std::string(argv[i]) == "--keep";
        relist = relist || std::string(argv[i]) == "--relist";
    }
    if (relist && list_icons().empty())
        return 1;
    const std::vector<std::string> names = list_icons();

    static unsigned char buffer[1 << 16];
    unsigned long total = 0;
    for (const std::string& name : names) {
        const int fd = open(name.c_str(), O_RDONLY);
        if (fd < 0)
            return 1;
        ssize_t got;
        if (keep) {
            struct stat st;
            unsigned char* memory = nullptr;
            if (fstat(fd, &st) != 0 || st.st_size >= static_cast<off_t>(block_size) ||
                (memory = keep_memory(static_cast<std::size_t>(st.st_size) + 1)) == nullptr)
                return 1;
            got = read(fd, memory, static_cast<std::size_t>(st.st_size) + 1);
            total += got > 0 ? static_cast<unsigned long>(got) : 0;
        } else {
            while ((got = read(fd, buffer, sizeof buffer)) > 0)
                total += static_cast<unsigned long>(got);
        }
        close(fd);
    }
    return total == 0;
}
