// What the floor programs (read_floor, uring_floor) share: the listing and the
// memory they keep files in.
//
// The listing: the names of the regular files matching "*.ICO" in the current
// directory, in the order the file system gives them. A file system that
// leaves the type out of the entry (sshfs with its directory cache, among
// others) is asked for it, without following a link, as icomatch asks: on a
// share that is a round trip a name, which the floors must pay too.
//
// The memory: the cheapest
// honest way we know: files large and small are carved back to back, 16-byte
// aligned, from a few big anonymous regions (the first 64 MiB, each next one
// twice the last or the file's own size if larger), each aligned to 2 MiB and,
// unless small pages are asked for, marked MADV_HUGEPAGE, so that where the
// kernel grants huge pages a fault fills 2 MiB at a time. There is no mapping
// per file and no header per piece; the untouched tail of a region that a file
// did not fit in costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

// The names of the regular files of the current directory that match "*.ICO";
// none when it cannot be listed.
inline std::vector<std::string> list_icons()
{
    std::vector<std::string> names;
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (fnmatch("*.ICO", entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        struct stat st;
        if (entry->d_type == DT_UNKNOWN
                ? fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(st.st_mode)
                : entry->d_type == DT_REG)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// The region being carved. Zero-initialised, it holds nothing yet.
struct kept_memory {
    bool small_pages;
    unsigned char* next;
    std::size_t left;
    std::size_t size;
};

// x86-64's huge page: a region aligned to it can be filled one fault at a time.
inline constexpr std::size_t kept_huge_page = std::size_t{2} << 20;
// Big enough that a small directory takes one region; each next one doubles,
// so a large directory takes a few. Untouched, it costs nothing.
inline constexpr std::size_t kept_first_region = std::size_t{64} << 20;

// Maps a fresh region of at least size bytes starting on a huge-page boundary
// and makes it the one being carved; false when it cannot be mapped.
inline bool map_kept_region(kept_memory& kept, std::size_t size)
{
    kept.size = kept.size == 0 ? kept_first_region : 2 * kept.size;
    if (kept.size < size)
        kept.size = (size + kept_huge_page - 1) & ~(kept_huge_page - 1);
    void* mapped = mmap(nullptr, kept.size + kept_huge_page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    kept.next = static_cast<unsigned char*>(mapped) +
                (kept_huge_page - address % kept_huge_page) % kept_huge_page;
    kept.left = kept.size;
    if (!kept.small_pages)
        madvise(kept.next, kept.size, MADV_HUGEPAGE);
    return true;
}

// size bytes of memory nothing has touched, 16-byte aligned, or nullptr.
inline unsigned char* keep_memory(kept_memory& kept, std::size_t size)
{
    const std::size_t step = (size + 15) & ~std::size_t{15};
    if (step > kept.left && !map_kept_region(kept, step))
        return nullptr;
    unsigned char* memory = kept.next;
    kept.next += step;
    kept.left -= step;
    return memory;
}
