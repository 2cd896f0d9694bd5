// The floor for a loader that keeps files in flight through io_uring: list
// the directory twice, once to count and once to load (as icomatch lists it),
// then, from one thread, keep up to N files (default 64) in flight, each
// through four steps, each submitted when the one before it has completed:
// open (read-only, no link followed, no terminal taken, non-blocking,
// close-on-exec, as icomatch opens), statx of the open file (its type and
// length), one read of length + 1 bytes into memory kept for it, and close.
// Every file's bytes are kept, as read_floor --keep keeps them
// (floor_common.h). On a share, where each step is a round trip, the kernel
// runs the steps that block on its own workers, so N files' round trips
// overlap; on a local disk the steps cost fewer system calls than one each.
//
//     uring_floor [--window N]
//
// Exits 0 when it read at least one byte, 1 otherwise (or on any failure:
// no io_uring, a file that cannot be opened or read, one that is not a
// regular file, one of 1 GiB or more).
#include "floor_common.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <liburing.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

enum class step { open, stat, read, close };

// One file in flight: which file, the step it is at and what that step needs.
struct slot {
    std::size_t file;
    step at;
    int fd;
    struct statx status;
    unsigned char* memory;
};

io_uring_sqe* next_sqe(io_uring& ring)
{
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    if (sqe == nullptr) {
        // Never more steps than slots are queued, and the ring holds that many.
        std::fputs("uring_floor: no submission entry free\n", stderr);
        std::exit(1);
    }
    return sqe;
}

void submit_open(io_uring& ring, slot& in_flight, std::size_t index, const std::string& name)
{
    io_uring_sqe* sqe = next_sqe(ring);
    io_uring_prep_openat(sqe, AT_FDCWD, name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    io_uring_sqe_set_data64(sqe, index);
    in_flight.at = step::open;
}

} // namespace

int main(int argc, char** argv)
{
    // icomatch's own window, so that the floor is the tool's design without its work.
    std::size_t window = 64;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc)
            window = std::stoul(argv[++i]);
    if (window == 0 || list_icons().empty())
        return 1;
    const std::vector<std::string> names = list_icons();

    io_uring ring;
    const int setup = io_uring_queue_init(static_cast<unsigned>(window), &ring, 0);
    if (setup < 0) {
        std::fprintf(stderr, "uring_floor: io_uring_queue_init: %s\n", std::strerror(-setup));
        return 1;
    }
    kept_memory kept{};
    std::vector<slot> slots(window);
    std::size_t next_file = 0;
    std::size_t busy = 0;
    for (std::size_t i = 0; i < slots.size() && next_file < names.size(); ++i, ++busy) {
        slots[i].file = next_file++;
        submit_open(ring, slots[i], i, names[slots[i].file]);
    }
    unsigned long total = 0;
    while (busy > 0) {
        const int submitted = io_uring_submit_and_wait(&ring, 1);
        if (submitted < 0) {
            std::fprintf(stderr, "uring_floor: io_uring_submit_and_wait: %s\n",
                         std::strerror(-submitted));
            return 1;
        }
        io_uring_cqe* cqe;
        unsigned head;
        unsigned seen = 0;
        io_uring_for_each_cqe(&ring, head, cqe)
        {
            ++seen;
            const std::size_t index = io_uring_cqe_get_data64(cqe);
            slot& in_flight = slots[index];
            const int result = cqe->res;
            if (result < 0) {
                std::fprintf(stderr, "uring_floor: %s: %s\n", names[in_flight.file].c_str(),
                             std::strerror(-result));
                return 1;
            }
            io_uring_sqe* sqe;
            switch (in_flight.at) {
            case step::open:
                in_flight.fd = result;
                sqe = next_sqe(ring);
                io_uring_prep_statx(sqe, in_flight.fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE,
                                    &in_flight.status);
                io_uring_sqe_set_data64(sqe, index);
                in_flight.at = step::stat;
                break;
            case step::stat: {
                if (!S_ISREG(in_flight.status.stx_mode))
                    return 1;
                // One byte more than the length, which would show a file that
                // grew. One read moves at most about 2 GiB: larger files, which
                // no benchmark makes, are refused rather than read in part.
                if (in_flight.status.stx_size >= std::uint64_t{1} << 30) {
                    std::fprintf(stderr, "uring_floor: %s: larger than 1 GiB\n",
                                 names[in_flight.file].c_str());
                    return 1;
                }
                const std::size_t want = in_flight.status.stx_size + 1;
                in_flight.memory = keep_memory(kept, want);
                if (in_flight.memory == nullptr)
                    return 1;
                sqe = next_sqe(ring);
                io_uring_prep_read(sqe, in_flight.fd, in_flight.memory, static_cast<unsigned>(want),
                                   0);
                io_uring_sqe_set_data64(sqe, index);
                in_flight.at = step::read;
                break;
            }
            case step::read:
                total += static_cast<unsigned long>(result);
                sqe = next_sqe(ring);
                io_uring_prep_close(sqe, in_flight.fd);
                io_uring_sqe_set_data64(sqe, index);
                in_flight.at = step::close;
                break;
            case step::close:
                if (next_file < names.size()) {
                    in_flight.file = next_file++;
                    submit_open(ring, in_flight, index, names[in_flight.file]);
                } else {
                    --busy;
                }
                break;
            }
        }
        io_uring_cq_advance(&ring, seen);
    }
    io_uring_queue_exit(&ring);
    return total == 0;
}
