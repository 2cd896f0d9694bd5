// The floor for any tool that reads every icon: list the directory, then open,
// read to the end and close each file whose name matches "*.ICO".
//
// read_floor --keep: the same, but every file's bytes are kept, whatever its
// size: its length from fstat, then one read of length + 1 bytes (the extra
// byte would show a file that grew) into memory nothing else has touched. That
// memory is the cheapest honest way to hold every file: files large and small
// are carved back to back, 16-byte aligned, from a few big anonymous regions
// (the first 64 MiB, each next one twice the last or the file's own size if
// larger), each aligned to 2 MiB and marked MADV_HUGEPAGE, so that where the
// kernel grants huge pages a fault fills 2 MiB at a time. There is no mapping
// per file and no header per piece; the untouched tail of a region that a file
// did not fit in costs nothing. The floor for a tool that holds every file in
// memory.
//
// read_floor --keep --small-pages: the same without MADV_HUGEPAGE, to show
// what huge pages save, or cost: where the kernel must first compact memory to
// find free huge pages, a fault can stall for far longer than 512 small ones.
//
// read_floor --keep --relist: that, with the directory listed twice, once to
// count and once to load, as icomatch lists it: the floor for its design,
// "list twice, hold every file".
//
// read_floor --keep --relist --ahead N: that, with the next N files always
// open and given posix_fadvise(POSIX_FADV_WILLNEED) while one is read, from
// the one thread: the floor for reading a directory whose files are not in
// the page cache yet, where the disk then has up to N requests to serve at
// once instead of one.
//
// read_floor --evict: reads nothing; drops the listed files' own pages from
// the page cache (posix_fadvise(POSIX_FADV_DONTNEED) on each), so that the
// next run finds them on the disk. Nothing else of the machine's cache is
// touched.
//
// Exits 0 when it read at least one byte (with --evict: when every listed
// file's pages were dropped), 1 otherwise (or on any failure).
#include "floor_common.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

kept_memory kept;

// Reads the whole of fd into kept memory; the number of bytes read, or -1.
long read_kept(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    const std::size_t want = static_cast<std::size_t>(st.st_size) + 1;
    unsigned char* memory = keep_memory(kept, want);
    if (memory == nullptr)
        return -1;
    // A regular file's read comes back short only at its end; Linux moves at
    // most about 2 GiB a read, so larger files take several, each a power of
    // two under that limit.
    constexpr std::size_t largest_read = std::size_t{1} << 30;
    std::size_t have = 0;
    for (;;) {
        const std::size_t asked = std::min(want - have, largest_read);
        const ssize_t got = read(fd, memory + have, asked);
        if (got < 0)
            return -1;
        have += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < asked || have == want)
            return static_cast<long>(have);
    }
}

// Drops each named file's pages from the page cache; 0, or 1 when a file
// could not be opened or its pages not dropped.
int evict(const std::vector<std::string>& names)
{
    int status = names.empty() ? 1 : 0;
    for (const std::string& name : names) {
        const int fd = open(name.c_str(), O_RDONLY);
        if (fd < 0)
            return 1;
        // Dirty pages cannot be dropped: written back first, they can. Not
        // fdatasync, which on some file systems flushes the disk's own cache
        // for every file, written or not.
        if (sync_file_range(fd, 0, 0,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                SYNC_FILE_RANGE_WAIT_AFTER) != 0 ||
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
            status = 1;
        close(fd);
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    bool keep = false;
    bool relist = false;
    bool evicting = false;
    std::size_t ahead = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        keep = keep || option == "--keep";
        relist = relist || option == "--relist";
        kept.small_pages = kept.small_pages || option == "--small-pages";
        evicting = evicting || option == "--evict";
        if (option == "--ahead" && i + 1 < argc)
            ahead = std::stoul(argv[++i]);
    }
    if (evicting)
        return evict(list_icons());
    if (relist && list_icons().empty())
        return 1;
    const std::vector<std::string> names = list_icons();

    // 64 KiB: every synthetic icon in one read; the bytes are dropped, so the
    // size only sets how many reads a large file takes.
    static unsigned char buffer[1 << 16];
    unsigned long total = 0;
    // opened[i % (ahead + 1)]: the descriptor of file i, once it is open.
    std::vector<int> opened(ahead + 1, -1);
    std::size_t next_to_open = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (; next_to_open < names.size() && next_to_open <= i + ahead; ++next_to_open) {
            const int fd = open(names[next_to_open].c_str(), O_RDONLY);
            if (fd < 0)
                return 1;
            if (ahead != 0)
                posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
            opened[next_to_open % opened.size()] = fd;
        }
        const int fd = opened[i % opened.size()];
        if (keep) {
            const long got = read_kept(fd);
            if (got < 0)
                return 1;
            total += static_cast<unsigned long>(got);
        } else {
            ssize_t got;
            while ((got = read(fd, buffer, sizeof buffer)) > 0)
                total += static_cast<unsigned long>(got);
        }
        close(fd);
    }
    return total == 0;
}
