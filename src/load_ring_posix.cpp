#include "icon_file.h"
#include "load_window.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The ring lives from start_load_ring to stop_load_ring: one loading pass.
io_uring ring;
// Where each slot's check puts what it learns: a slot has one step in flight.
std::array<struct statx, most_files_in_flight> checks;
// Steps queued or handed to the system and not yet taken back, checks made
// on the thread among them.
std::size_t in_flight;
// Checks made on the thread, whose results the next finish_ring_steps hands
// back.
std::array<step_result, most_files_in_flight> checked_now;
std::size_t checked_now_count;

// Whether the system makes the ring's steps on its own workers from the
// start (IOSQE_ASYNC). Until a submission shows otherwise, it first tries
// each step at once, inside the submission, which costs least where steps
// do not wait: a warm local directory loads a tenth faster than with every
// open handed to a worker. But a step that cannot be left (an open a
// scanner holds, a share's round trip) is then waited for inside the
// submission, one after another: so once a submission has put the thread
// to sleep, every later step goes to the workers, where the waits of many
// files overlap.
bool steps_to_workers;

// The thread's voluntary context switches so far: a step made at once that
// waits puts the thread to sleep inside the submission, which a step that
// waits on nothing never does, however busy the machine (being preempted
// is not counted here).
long sleeps_so_far()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// user_data: the slot, and the step in its low two bits.
std::uint64_t tag(const step_request& request)
{
    return std::uint64_t{request.slot} << 2 | static_cast<std::uint64_t>(request.step);
}

step_result result_of(const io_uring_cqe& cqe)
{
    step_result result;
    result.slot = static_cast<std::uint32_t>(cqe.user_data >> 2);
    result.step = static_cast<load_step>(cqe.user_data & 3);
    if (cqe.res < 0) {
        const int error = -cqe.res;
        result.failed = true;
        result.error = static_cast<unsigned long>(error);
        result.out_of_handles = error == EMFILE || error == ENFILE;
        result.would_wait = result.step == load_step::open && error == EAGAIN;
        // A step that would block goes to a worker; with none to be had
        // (the process at its limit of processes) the kernel cancels it.
        result.ring_spent = error == ECANCELED;
        return result;
    }
    switch (result.step) {
    case load_step::open:
        result.handle = cqe.res;
        break;
    case load_step::check: {
        const struct statx& st = checks[result.slot];
        result.failed = !S_ISREG(st.stx_mode);
        result.not_regular = result.failed;
        result.length = static_cast<long long>(st.stx_size);
        break;
    }
    case load_step::read:
        result.bytes = static_cast<std::size_t>(cqe.res);
        break;
    case load_step::close:
        break;
    }
    return result;
}

// Hands the queued steps over and waits for at least wait of them; the
// error policy as finish_ring_steps says. Returns whether the ring can go on.
bool submit(unsigned wait)
{
    for (call_tries tries;;) {
        const int result = io_uring_submit_and_wait(&ring, wait);
        if (result >= 0 || io_uring_cq_ready(&ring) > 0)
            return true;
        const call_trouble trouble =
            result == -EINTR ? call_trouble::interrupted : call_trouble::would_wait;
        if (after_failed_call(trouble, &tries, false, 0) == call_verdict::give_up)
            return false;
    }
}

} // namespace

bool start_load_ring(std::size_t entries)
{
    io_uring_params params{};
    if (io_uring_queue_init_params(static_cast<unsigned>(entries), &ring, &params) != 0)
        return false;
    // Kernels before 5.6 lack the file steps; a filter may refuse the probe.
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    const bool every_step = probe != nullptr &&
                            io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                            io_uring_opcode_supported(probe, IORING_OP_STATX) &&
                            io_uring_opcode_supported(probe, IORING_OP_READ) &&
                            io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    if (probe != nullptr)
        io_uring_free_probe(probe);
    if (!every_step) {
        io_uring_queue_exit(&ring);
        return false;
    }
    in_flight = 0;
    checked_now_count = 0;
    steps_to_workers = false;
    return true;
}

void queue_ring_step(const step_request& request)
{
    ++in_flight;
    // The ring's check is always made on a worker: while steps are made at
    // once, the thread's own fstat costs far less.
    if (request.step == load_step::check && !steps_to_workers) {
        checked_now[checked_now_count++] = make_plain_step(request);
        return;
    }
    // Never empty: no more steps are queued or in flight than the ring holds.
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    const int descriptor = static_cast<int>(request.handle);
    switch (request.step) {
    case load_step::open:
        // The flags of the plain open (icon_file_posix.cpp), and why.
        io_uring_prep_openat(sqe, AT_FDCWD, request.name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        break;
    case load_step::check:
        io_uring_prep_statx(sqe, descriptor, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                            STATX_TYPE | STATX_SIZE, &checks[request.slot]);
        break;
    case load_step::read:
        io_uring_prep_read(sqe, descriptor, request.buffer, static_cast<unsigned>(request.size),
                           request.offset);
        break;
    case load_step::close:
        io_uring_prep_close(sqe, descriptor);
        break;
    }
    if (steps_to_workers && request.step != load_step::close)
        sqe->flags |= IOSQE_ASYNC;
    io_uring_sqe_set_data64(sqe, tag(request));
}

bool finish_ring_steps(step_result* out, std::size_t* count, bool wait)
{
    *count = checked_now_count;
    std::copy_n(checked_now.begin(), checked_now_count, out);
    in_flight -= checked_now_count;
    checked_now_count = 0;
    if (in_flight == 0)
        return true;
    // A submission the kernel refuses leaves the steps queued. What has
    // completed meanwhile is taken; an interruption is made again; anything
    // else (short of memory for the steps, or holding completions not yet
    // taken with none to take) gives the ring up: it only speeds the pass
    // up, and never waits. The steps are handed over first without waiting
    // for any to complete, so that a step that waited inside shows.
    if (io_uring_sq_ready(&ring) > 0) {
        const long sleeps = sleeps_so_far();
        if (!submit(0)) {
            *count = 0;
            return false;
        }
        steps_to_workers = steps_to_workers || sleeps_so_far() > sleeps;
    }
    if (wait && *count == 0 && io_uring_cq_ready(&ring) == 0 && !submit(1))
        return false;
    std::array<io_uring_cqe*, most_files_in_flight> cqes;
    const unsigned taken = io_uring_peek_batch_cqe(&ring, cqes.data(), most_files_in_flight);
    for (unsigned i = 0; i < taken; ++i)
        out[*count + i] = result_of(*cqes[i]);
    io_uring_cq_advance(&ring, taken);
    in_flight -= taken;
    *count += taken;
    return true;
}

std::size_t ring_steps_in_flight()
{
    return in_flight;
}

void stop_load_ring()
{
    io_uring_queue_exit(&ring);
}
