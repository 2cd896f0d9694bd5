/*
 * Prepares both watchdog messages when a case starts, then relies on two signals. SIGALRM fires
 * when alarm's seconds run out. SIGXFSZ arrives when a write passes the lowered RLIMIT_FSIZE.
 * Either handler only writes the ready message and calls _exit(1).
 */
#include "test_watchdog.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Written whole by the signal handlers, which may call nothing that is not
// async-signal-safe: the messages are made when the case starts.
char late_message[1024];
std::size_t late_length;
char large_message[1024];
std::size_t large_length;

// _exit skips atexit handlers and flushing, both unsafe inside a signal handler.
[[noreturn]] void end_with(const char* message, std::size_t length)
{
    if (write(STDERR_FILENO, message, length) < 0) {
        // Nothing is left to say it with; the status still fails the run.
    }
    _exit(1);
}

extern "C" void on_alarm(int)
{
    end_with(late_message, late_length);
}

extern "C" void on_file_too_large(int)
{
    end_with(large_message, large_length);
}

void handle(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // sa_flags stays 0, so the handler runs once per signal with no other signal masked.
    sigaction(signal_number, &action, nullptr);
}

} // namespace

void limit_file_size()
{
    rlimit limit{};
    // When the limit cannot be read, neither the bound nor the SIGXFSZ handler is set.
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    // Only the soft limit is lowered, and never raised: a bound already below most_file_bytes
    // stays.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > most_file_bytes) {
        limit.rlim_cur = most_file_bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    handle(SIGXFSZ, on_file_too_large);
}

void arm_watchdog(const char* name, unsigned seconds)
{
    // The old alarm is cancelled first so it cannot fire while the messages are being rewritten.
    alarm(0);
    const int late = std::snprintf(
        late_message, sizeof late_message,
        "\n[ WATCHDOG ] %s ran longer than %u s; the test program ends here\n", name, seconds);
    // A name too long for the buffer leaves a truncated message, and strlen gives what is held; an
    // encoding error leaves length 0, so only the exit status reports it.
    late_length = late < 0 ? 0 : std::strlen(late_message);
    const int large = std::snprintf(large_message, sizeof large_message,
                                    "\n[ WATCHDOG ] %s wrote more than %zu bytes to one file; the "
                                    "test program ends here\n",
                                    name, most_file_bytes);
    large_length = large < 0 ? 0 : std::strlen(large_message);
    handle(SIGALRM, on_alarm);
    alarm(seconds);
}

void disarm_watchdog()
{
    alarm(0);
}
