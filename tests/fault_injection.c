/* Fault injection for the end-to-end tests. Preloaded into the real binary
 * (LD_PRELOAD), it wraps the C library calls the tool makes and, as the
 * environment variable ICOMATCH_FAULTS says, makes a chosen call fail or come
 * short, or runs a shell command just before it.
 *
 * ICOMATCH_FAULTS holds rules separated by ";" (so a command joins its steps
 * with "&&"), each
 *     CALL[#N][@AFTER#M]:ACTION
 * CALL and AFTER: opendir, readdir, open, fstat, read, write, close, mmap,
 *     malloc, preadv2, posix_fadvise, io_uring_setup, io_uring_probe,
 *     io_uring_enter (a submission of steps to the ring, refused whole: its
 *     steps stay queued for the next) or clock_gettime (a read of the
 *     monotonic clock, the tool's or a library's: a sanitizer's runtime reads
 *     it too; reads of other clocks pass untouched and uncounted).
 *     Where the tool keeps files in flight through io_uring, the library
 *     also sees each step it hands to the ring (io_uring_submit_and_wait)
 *     and each completion it takes (io_uring_peek_batch_cqe): an open, a
 *     check, a read and a close count, and fail, as open, fstat, read and
 *     close, so that one rule reaches either loader. A step made to fail is
 *     never made (a no-op takes its place; a close is made) and completes
 *     with the errno; a short read asks for fewer bytes. While any rule is set, every step
 *     handed to the ring waits for those before it (IOSQE_IO_DRAIN), so that
 *     the N-th step of a kind belongs to the same file on every run.
 * #N: only the N-th call of CALL (counted while the rule is active); #N-M:
 *     the N-th to the M-th; without it, every call.
 * @AFTER#M: the rule is active once the M-th call of AFTER has returned.
 * ACTION: fail=ERRNO   the call fails with that errno (EIO, ENOMEM, EACCES,
 *                      EMFILE, ENFILE, EINTR, EAGAIN, ECANCELED), without
 *                      being made, but for close, which Linux makes whatever
 *                      it then says;
 *                      posix_fadvise returns it instead
 *         short=BYTES  read asks for at most BYTES
 *         untyped      readdir returns its entry with d_type DT_UNKNOWN
 *         run=COMMAND  /bin/sh runs COMMAND in the working directory first,
 *                      without this library; then the call is made
 *         stdout=PATH  PATH, opened for writing, becomes standard output
 *                      first; then the call is made
 *         hold=MS      the call waits MS milliseconds first; then it is made
 *                      (a slow share, a cold disk)
 *         step=MS      the monotonic clock moves MS milliseconds forward
 *                      first; then the call is made. While any rule steps
 *                      it, the clock the process reads stands still but
 *                      for the steps, from 1000 s, so that how long a run
 *                      took is what the rules say on any machine, fast or
 *                      slow: clock_gettime:step=250 makes each read 250 ms
 *                      after the one before, open:step=250 each open
 * A rule that cannot be read ends the process with status 125.
 *
 * With ICOMATCH_FAULT_COUNTS=PATH, the process writes to PATH as it ends one
 * line "NAME COUNT" for each call above (calls made, failed or not, steps
 * handed to the ring among them) and for: preadv2_nowait, the preadv2 calls
 * made with RWF_NOWAIT; most_open, the most descriptors that open returned
 * and close had not yet closed at once; most_in_flight, the most steps
 * handed to the ring and not yet taken back at once; left_open, the
 * descriptors open as the process ends that were not open as it started
 * (standard output, closed by the tool, aside). */
#define _GNU_SOURCE
#include <dirent.h>
#if defined(ICOMATCH_IO_URING)
#include <liburing.h>
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum call {
    OPENDIR,
    READDIR,
    OPEN,
    FSTAT,
    READ,
    WRITE,
    CLOSE,
    MMAP,
    MALLOC,
    PREADV2,
    FADVISE,
    RING_SETUP,
    RING_PROBE,
    RING_SUBMIT,
    CLOCK,
    CALL_KINDS
};
static const char* const call_names[CALL_KINDS] = {
    "opendir",       "readdir",        "open",           "fstat",          "read",
    "write",         "close",          "mmap",           "malloc",         "preadv2",
    "posix_fadvise", "io_uring_setup", "io_uring_probe", "io_uring_enter", "clock_gettime"};

enum action { FAIL, SHORT, UNTYPED, RUN, STDOUT, HOLD, STEP };

struct rule {
    enum call call;
    long nth;      /* 0: every call */
    long last_nth; /* with nth: the last call of the range */
    int has_after;
    enum call after;
    long after_nth;
    enum action action;
    long value;          /* errno for fail, bytes for short */
    const char* command; /* or path, for stdout */
    long seen;           /* calls of call while active */
};

enum { MOST_RULES = 16 };
static struct rule rules[MOST_RULES];
static int rule_count;
static long returned[CALL_KINDS];
static int busy; /* set while a command runs, so that its own calls pass */
static char text[8192];
static long preadv2_nowait;
static long open_now, most_open;
static long most_in_flight;
enum { MOST_DESCRIPTORS = 1 << 16 };
static unsigned char held[MOST_DESCRIPTORS]; /* descriptors open returned, not yet closed */
static int clock_steps;              /* a rule steps the monotonic clock: it moves only so */
static long long clock_ms = 1000000; /* where it stands then */

extern char** environ;
void* __libc_malloc(size_t size);

static void bad_rule(const char* rule)
{
    static const char message[] = "icomatch_faults: cannot read rule: ";
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0 ||
        write(STDERR_FILENO, rule, strlen(rule)) < 0 || write(STDERR_FILENO, "\n", 1) < 0)
        _exit(125);
    _exit(125);
}

static int call_named(const char* name, size_t length, enum call* call)
{
    for (int i = 0; i < CALL_KINDS; ++i)
        if (strlen(call_names[i]) == length && strncmp(call_names[i], name, length) == 0) {
            *call = (enum call)i;
            return 1;
        }
    return 0;
}

static long errno_named(const char* name)
{
    static const struct {
        const char* name;
        int value;
    } known[] = {{"EIO", EIO},       {"ENOMEM", ENOMEM},      {"EACCES", EACCES},
                 {"EMFILE", EMFILE}, {"EINTR", EINTR},        {"EAGAIN", EAGAIN},
                 {"ENOSYS", ENOSYS}, {"EPERM", EPERM},        {"EOPNOTSUPP", EOPNOTSUPP},
                 {"ENFILE", ENFILE}, {"ECANCELED", ECANCELED}};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (strcmp(known[i].name, name) == 0)
            return known[i].value;
    return -1;
}

/* "NAME", "NAME#N" or "NAME#N-M" up to end. */
static int read_call(const char* start, const char* end, enum call* call, long* nth, long* last_nth)
{
    const char* hash = memchr(start, '#', (size_t)(end - start));
    *nth = 0;
    *last_nth = 0;
    if (hash != NULL) {
        char* after_number;
        *nth = strtol(hash + 1, &after_number, 10);
        *last_nth = *nth;
        if (*after_number == '-')
            *last_nth = strtol(after_number + 1, &after_number, 10);
        if (after_number != end || *nth < 1 || *last_nth < *nth)
            return 0;
    }
    return call_named(start, (size_t)((hash != NULL ? hash : end) - start), call);
}

static void read_rule(char* rule_text)
{
    struct rule* r = &rules[rule_count];
    char* colon = strchr(rule_text, ':');
    if (rule_count == MOST_RULES || colon == NULL)
        bad_rule(rule_text);
    char* at = memchr(rule_text, '@', (size_t)(colon - rule_text));
    if (!read_call(rule_text, at != NULL ? at : colon, &r->call, &r->nth, &r->last_nth))
        bad_rule(rule_text);
    if (at != NULL) {
        r->has_after = 1;
        long after_last;
        if (!read_call(at + 1, colon, &r->after, &r->after_nth, &after_last) || r->after_nth < 1 ||
            after_last != r->after_nth)
            bad_rule(rule_text);
    }
    const char* action = colon + 1;
    if (strncmp(action, "fail=", 5) == 0) {
        r->action = FAIL;
        r->value = errno_named(action + 5);
    } else if (strncmp(action, "short=", 6) == 0) {
        r->action = SHORT;
        r->value = strtol(action + 6, NULL, 10);
    } else if (strcmp(action, "untyped") == 0) {
        r->action = UNTYPED;
    } else if (strncmp(action, "run=", 4) == 0) {
        r->action = RUN;
        r->command = action + 4;
    } else if (strncmp(action, "hold=", 5) == 0) {
        r->action = HOLD;
        r->value = strtol(action + 5, NULL, 10);
    } else if (strncmp(action, "step=", 5) == 0) {
        r->action = STEP;
        r->value = strtol(action + 5, NULL, 10);
        clock_steps = 1;
    } else if (strncmp(action, "stdout=", 7) == 0) {
        r->action = STDOUT;
        r->command = action + 7;
    } else {
        bad_rule(rule_text);
    }
    if (r->value < 0)
        bad_rule(rule_text);
    ++rule_count;
}

/* Descriptors open now, 3 and up: asked one by one (fcntl, which this
 * library leaves alone), so that counting them makes no call it counts. */
static long open_descriptors(void)
{
    struct rlimit limit;
    long most = MOST_DESCRIPTORS;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (rlim_t)most)
        most = (long)limit.rlim_cur;
    long count = 0;
    for (long fd = 3; fd < most; ++fd)
        count += fcntl((int)fd, F_GETFD) != -1 ? 1 : 0;
    return count;
}

static long open_at_start;

__attribute__((constructor)) static void read_rules(void)
{
    open_at_start = open_descriptors();
    const char* faults = getenv("ICOMATCH_FAULTS");
    if (faults == NULL || strlen(faults) >= sizeof text)
        return;
    strcpy(text, faults);
    for (char* rule_text = strtok(text, ";"); rule_text != NULL; rule_text = strtok(NULL, ";"))
        read_rule(rule_text);
}

static void run_command(const char* command)
{
    busy = 1;
    const pid_t pid = fork();
    if (pid == 0) {
        /* The command runs without this library and without the rules. */
        unsetenv("LD_PRELOAD");
        unsetenv("ICOMATCH_FAULTS");
        execle("/bin/sh", "sh", "-c", command, (char*)NULL, environ);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        static const char message[] = "icomatch_faults: command failed\n";
        if (write(STDERR_FILENO, message, sizeof message - 1) < 0)
            _exit(125);
        _exit(125);
    }
    busy = 0;
}

static void replace_stdout(const char* path)
{
    busy = 1;
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || close(fd) != 0)
        _exit(125);
    busy = 0;
}

static void hold(long milliseconds)
{
    struct timespec wait = {milliseconds / 1000, milliseconds % 1000 * 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

/* Runs the commands and output swaps due before this call and returns the
 * rule that changes it, if any. */
static struct rule* rule_for(enum call call)
{
    struct rule* chosen = NULL;
    if (busy)
        return NULL;
    for (int i = 0; i < rule_count; ++i) {
        struct rule* r = &rules[i];
        if (r->call != call || (r->has_after && returned[r->after] < r->after_nth))
            continue;
        ++r->seen;
        if (r->nth != 0 && (r->seen < r->nth || r->seen > r->last_nth))
            continue;
        if (r->action == RUN)
            run_command(r->command);
        else if (r->action == STDOUT)
            replace_stdout(r->command);
        else if (r->action == HOLD)
            hold(r->value);
        else if (r->action == STEP)
            clock_ms += r->value;
        else if (chosen == NULL)
            chosen = r;
    }
    return chosen;
}

static void* next_function(const char* name)
{
    void* function = dlsym(RTLD_NEXT, name);
    if (function == NULL)
        _exit(125);
    return function;
}

/* The wrapped function's next definition, the C library's or a sanitizer's. */
#define NEXT(function)                                                                             \
    static __typeof__(&function) next;                                                             \
    if (next == NULL)                                                                              \
    *(void**)&next = next_function(#function)

/* Sets errno and says so when the rule makes the call fail. */
static int fails(const struct rule* r)
{
    if (r == NULL || r->action != FAIL)
        return 0;
    errno = (int)r->value;
    return 1;
}

DIR* opendir(const char* name)
{
    NEXT(opendir);
    DIR* result = fails(rule_for(OPENDIR)) ? NULL : next(name);
    ++returned[OPENDIR];
    return result;
}

/* readdir and readdir64 return the same record on 64-bit Linux. */
static struct dirent* readdir_with(struct dirent* (*next)(DIR*), DIR* dir)
{
    const struct rule* r = rule_for(READDIR);
    struct dirent* entry = fails(r) ? NULL : next(dir);
    if (entry != NULL && r != NULL && r->action == UNTYPED)
        entry->d_type = DT_UNKNOWN;
    ++returned[READDIR];
    return entry;
}

struct dirent* readdir(DIR* dir)
{
    NEXT(readdir);
    return readdir_with(next, dir);
}

struct dirent64* readdir64(DIR* dir)
{
    NEXT(readdir64);
    return (struct dirent64*)readdir_with((struct dirent * (*)(DIR*)) next, dir);
}

static void note_opened(int fd)
{
    held[fd] = 1;
    if (++open_now > most_open)
        most_open = open_now;
}

/* open and open64 take a mode only when they may create the file. */
#define OPEN_WRAPPER(function)                                                                     \
    int function(const char* path, int flags, ...)                                                 \
    {                                                                                              \
        NEXT(function);                                                                            \
        mode_t mode = 0;                                                                           \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, mode_t);                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        const int result = fails(rule_for(OPEN)) ? -1 : next(path, flags, mode);                   \
        ++returned[OPEN];                                                                          \
        if (result >= 0 && result < MOST_DESCRIPTORS && !busy)                                     \
            note_opened(result);                                                                   \
        return result;                                                                             \
    }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

/* fstat and fstat64 fill the same record on 64-bit Linux. */
static int fstat_with(int (*next)(int, struct stat*), int fd, struct stat* st)
{
    const int result = fails(rule_for(FSTAT)) ? -1 : next(fd, st);
    ++returned[FSTAT];
    return result;
}

int fstat(int fd, struct stat* st)
{
    NEXT(fstat);
    return fstat_with(next, fd, st);
}

int fstat64(int fd, struct stat64* st)
{
    NEXT(fstat64);
    return fstat_with((int (*)(int, struct stat*))next, fd, (struct stat*)st);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    NEXT(read);
    const struct rule* r = rule_for(READ);
    if (r != NULL && r->action == SHORT && size > (size_t)r->value)
        size = (size_t)r->value;
    const ssize_t result = fails(r) ? -1 : next(fd, buffer, size);
    ++returned[READ];
    return result;
}

/* preadv2 and preadv64v2 are one call on 64-bit Linux. */
static ssize_t preadv2_with(ssize_t (*next)(int, const struct iovec*, int, off_t, int), int fd,
                            const struct iovec* iov, int count, off_t offset, int flags)
{
    const ssize_t result = fails(rule_for(PREADV2)) ? -1 : next(fd, iov, count, offset, flags);
    ++returned[PREADV2];
#ifdef RWF_NOWAIT
    if (flags & RWF_NOWAIT)
        ++preadv2_nowait;
#endif
    return result;
}

ssize_t preadv2(int fd, const struct iovec* iov, int count, off_t offset, int flags)
{
    NEXT(preadv2);
    return preadv2_with(next, fd, iov, count, offset, flags);
}

ssize_t preadv64v2(int fd, const struct iovec* iov, int count, off64_t offset, int flags)
{
    NEXT(preadv64v2);
    return preadv2_with(next, fd, iov, count, offset, flags);
}

/* posix_fadvise and posix_fadvise64 are one call on 64-bit Linux. Failure
 * is returned, not set in errno. */
static int fadvise_with(int (*next)(int, off_t, off_t, int), int fd, off_t offset, off_t length,
                        int advice)
{
    const struct rule* r = rule_for(FADVISE);
    const int result =
        r != NULL && r->action == FAIL ? (int)r->value : next(fd, offset, length, advice);
    ++returned[FADVISE];
    return result;
}

int posix_fadvise(int fd, off_t offset, off_t length, int advice)
{
    NEXT(posix_fadvise);
    return fadvise_with(next, fd, offset, length, advice);
}

int posix_fadvise64(int fd, off64_t offset, off64_t length, int advice)
{
    NEXT(posix_fadvise64);
    return fadvise_with(next, fd, offset, length, advice);
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    NEXT(write);
    const ssize_t result = fails(rule_for(WRITE)) ? -1 : next(fd, buffer, size);
    ++returned[WRITE];
    return result;
}

int close(int fd)
{
    NEXT(close);
    // Linux frees the descriptor whatever close then says: a close made to
    // fail is made, and its result replaced.
    const struct rule* r = rule_for(CLOSE);
    int result = next(fd);
    if (fails(r))
        result = -1;
    ++returned[CLOSE];
    if (fd >= 0 && fd < MOST_DESCRIPTORS && held[fd]) {
        held[fd] = 0;
        --open_now;
    }
    return result;
}

static void* mmap_with(void* (*next)(void*, size_t, int, int, int, off_t), void* address,
                       size_t length, int protection, int flags, int fd, off_t offset)
{
    void* result =
        fails(rule_for(MMAP)) ? MAP_FAILED : next(address, length, protection, flags, fd, offset);
    ++returned[MMAP];
    return result;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    NEXT(mmap);
    return mmap_with(next, address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    NEXT(mmap64);
    return mmap_with(next, address, length, protection, flags, fd, offset);
}

/* glibc's own allocator, reached without dlsym, which may itself allocate.
 * Under AddressSanitizer, whose runtime is preloaded first, this wrapper is
 * never called: the sanitizer's malloc comes first. */
void* malloc(size_t size)
{
    void* result = fails(rule_for(MALLOC)) ? NULL : __libc_malloc(size);
    ++returned[MALLOC];
    return result;
}

int clock_gettime(clockid_t clock, struct timespec* now)
{
    NEXT(clock_gettime);
    if (clock != CLOCK_MONOTONIC || busy)
        return next(clock, now);
    const int result = fails(rule_for(CLOCK)) ? -1 : clock_steps ? 0 : next(clock, now);
    if (result == 0 && clock_steps) {
        now->tv_sec = (time_t)(clock_ms / 1000);
        now->tv_nsec = (long)(clock_ms % 1000 * 1000000);
    }
    ++returned[CLOCK];
    return result;
}

#if defined(ICOMATCH_IO_URING)
/* Steps made to fail: each completes, as the no-op that took its place, with
 * its errno. */
static long in_flight_now;
enum { MOST_FAILED_STEPS = 256 };
static struct {
    __u64 user_data;
    int error;
} failed_steps[MOST_FAILED_STEPS];
static int failed_step_count;

int io_uring_queue_init_params(unsigned entries, struct io_uring* ring, struct io_uring_params* p)
{
    NEXT(io_uring_queue_init_params);
    const int result = fails(rule_for(RING_SETUP)) ? -errno : next(entries, ring, p);
    ++returned[RING_SETUP];
    return result;
}

struct io_uring_probe* io_uring_get_probe_ring(struct io_uring* ring)
{
    NEXT(io_uring_get_probe_ring);
    struct io_uring_probe* result = fails(rule_for(RING_PROBE)) ? NULL : next(ring);
    ++returned[RING_PROBE];
    return result;
}

static int call_of_step(__u8 opcode, enum call* call)
{
    switch (opcode) {
    case IORING_OP_OPENAT:
        *call = OPEN;
        return 1;
    case IORING_OP_STATX:
        *call = FSTAT;
        return 1;
    case IORING_OP_READ:
        *call = READ;
        return 1;
    case IORING_OP_CLOSE:
        *call = CLOSE;
        return 1;
    default:
        return 0;
    }
}

/* The steps queued since the last submission, each seen as its call. */
int io_uring_submit_and_wait(struct io_uring* ring, unsigned wait_nr)
{
    NEXT(io_uring_submit_and_wait);
    const int refused = fails(rule_for(RING_SUBMIT));
    ++returned[RING_SUBMIT];
    if (refused)
        return -errno;
    for (unsigned i = ring->sq.sqe_head; i != ring->sq.sqe_tail; ++i) {
        struct io_uring_sqe* sqe = &ring->sq.sqes[i & ring->sq.ring_mask];
        enum call call;
        if (!call_of_step(sqe->opcode, &call))
            continue;
        const struct rule* r = rule_for(call);
        if (r != NULL && r->action == SHORT && call == READ && sqe->len > (unsigned)r->value)
            sqe->len = (unsigned)r->value;
        if (r != NULL && r->action == FAIL && failed_step_count < MOST_FAILED_STEPS) {
            failed_steps[failed_step_count].user_data = sqe->user_data;
            failed_steps[failed_step_count].error = (int)r->value;
            ++failed_step_count;
            /* A close is made, as a plain close that fails is (above). */
            if (call != CLOSE) {
                const __u64 user_data = sqe->user_data;
                io_uring_prep_nop(sqe);
                sqe->user_data = user_data;
            }
        }
        /* With rules to follow, each step waits for every step before it:
         * the N-th step of a kind is then the same file's on every run,
         * however the kernel would have ordered them. */
        if (rule_count > 0)
            sqe->flags |= IOSQE_IO_DRAIN;
        ++returned[call];
        if (++in_flight_now > most_in_flight)
            most_in_flight = in_flight_now;
    }
    return next(ring, wait_nr);
}

unsigned io_uring_peek_batch_cqe(struct io_uring* ring, struct io_uring_cqe** cqes, unsigned count)
{
    NEXT(io_uring_peek_batch_cqe);
    const unsigned result = next(ring, cqes, count);
    for (unsigned i = 0; i < result; ++i) {
        --in_flight_now;
        for (int j = 0; j < failed_step_count; ++j)
            if (failed_steps[j].user_data == cqes[i]->user_data) {
                cqes[i]->res = -failed_steps[j].error;
                failed_steps[j] = failed_steps[--failed_step_count];
                break;
            }
    }
    return result;
}
#endif

__attribute__((destructor)) static void write_counts(void)
{
    const char* path = getenv("ICOMATCH_FAULT_COUNTS");
    if (path == NULL)
        return;
    busy = 1;
    const long left_open = open_descriptors() - open_at_start;
    FILE* out = fopen(path, "w");
    if (out == NULL)
        _exit(125);
    for (int i = 0; i < CALL_KINDS; ++i)
        fprintf(out, "%s %ld\n", call_names[i], returned[i]);
    fprintf(out, "preadv2_nowait %ld\nmost_open %ld\nmost_in_flight %ld\nleft_open %ld\n",
            preadv2_nowait, most_open, most_in_flight, left_open);
    if (fclose(out) != 0)
        _exit(125);
}
