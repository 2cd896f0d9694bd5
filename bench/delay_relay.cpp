// A TCP relay that makes a loopback connection behave like a network link of
// a given latency, for the share benchmark (bench/run.sh -S):
//
//     delay_relay LISTEN_PORT TARGET_PORT DELAY_MS
//
// Listens on 127.0.0.1:LISTEN_PORT (0: a free port) and prints the port it
// listens on, on a line of its own, once it accepts connections. Each
// connection it accepts is joined to a new connection to
// 127.0.0.1:TARGET_PORT, and the bytes are forwarded both ways, every chunk
// read from one side delivered to the other no sooner than DELAY_MS
// milliseconds (a decimal: 0.5 is allowed) after it arrived, in order. A
// round trip through the relay so takes at least twice DELAY_MS. There is no
// limit on the rate, only on the bytes waiting (4 MiB each way, after which
// the relay stops reading that side until some are delivered), so that the
// delay stands for distance, not for a slow link.
//
// One thread, one ppoll loop, a queue of timed chunks for each direction of
// each connection; the relay runs until it is killed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// The most one read takes, and so the unit the delay holds: a loopback
// socket seldom has more ready at once.
constexpr std::size_t chunk_limit = 64 * 1024;
// The most held back each way before reading stops: far more than one delay
// holds in flight, so reading stops only when the other side stops reading.
constexpr std::size_t queued_limit = 4 * 1024 * 1024;

struct chunk {
    clock_type::time_point due;
    std::vector<char> bytes;
    std::size_t sent;
};

// Bytes read from one socket, waiting to be written to the other.
struct direction {
    int from;
    int to;
    std::deque<chunk> queue;
    std::size_t queued;
    bool from_ended;  // the reading side has closed: end the writing side once the queue empties
    bool to_shut;     // the writing side has been ended
    bool write_stuck; // the writing side's buffer was full at the last try
};

struct connection {
    direction up;   // client to server
    direction down; // server to client
    bool failed;
};

void fail(const char* what)
{
    std::fprintf(stderr, "delay_relay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void set_options(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A non-blocking connection to the target, or -1.
int connect_target(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    set_options(fd);
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what the reading side has, each read a chunk due delay from now.
void read_side(direction& way, clock_type::duration delay, bool& failed)
{
    while (!way.from_ended && way.queued < queued_limit) {
        // Read into one buffer and copy only what came: a fresh 64 KiB for
        // every read would be zeroed each time, which costs more than the
        // relaying itself when no delay is added.
        static char buffer[chunk_limit];
        const ssize_t got = read(way.from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                failed = true;
            return;
        }
        if (got == 0) {
            way.from_ended = true;
            return;
        }
        std::vector<char> bytes(buffer, buffer + got);
        way.queued += bytes.size();
        way.queue.push_back({clock_type::now() + delay, std::move(bytes), 0});
    }
}

// Writes the chunks that are due, in order.
void write_side(direction& way, bool& failed)
{
    const clock_type::time_point now = clock_type::now();
    way.write_stuck = false;
    while (!way.queue.empty() && way.queue.front().due <= now) {
        chunk& first = way.queue.front();
        const ssize_t put = send(way.to, first.bytes.data() + first.sent,
                                 first.bytes.size() - first.sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                way.write_stuck = true;
            else if (errno != EINTR)
                failed = true;
            return;
        }
        first.sent += static_cast<std::size_t>(put);
        if (first.sent == first.bytes.size()) {
            way.queued -= first.bytes.size();
            way.queue.pop_front();
        }
    }
    if (way.queue.empty() && way.from_ended && !way.to_shut) {
        shutdown(way.to, SHUT_WR);
        way.to_shut = true;
    }
}

bool finished(const connection& joined)
{
    return joined.failed || (joined.up.to_shut && joined.down.to_shut);
}

short events_for(const direction& reading, const direction& writing)
{
    short events = 0;
    if (!reading.from_ended && reading.queued < queued_limit)
        events |= POLLIN;
    if (writing.write_stuck)
        events |= POLLOUT;
    return events;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: delay_relay LISTEN_PORT TARGET_PORT DELAY_MS\n", stderr);
        return 2;
    }
    const int listen_port = std::atoi(argv[1]);
    const int target_port = std::atoi(argv[2]);
    const auto delay = std::chrono::duration_cast<clock_type::duration>(
        std::chrono::duration<double, std::milli>(std::strtod(argv[3], nullptr)));
    signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        fail("socket");
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback(listen_port);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("bind");
    // sshfs connects once a mount: a short queue of waiting connections will do.
    if (listen(listener, 16) != 0)
        fail("listen");
    socklen_t length = sizeof address;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("getsockname");
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::deque<connection> joined;
    std::vector<pollfd> polled;
    for (;;) {
        // The nearest moment a queued chunk falls due and is not yet written.
        clock_type::time_point wake = clock_type::time_point::max();
        polled.assign(1, {listener, POLLIN, 0});
        for (connection& each : joined) {
            for (const direction* way : {&each.up, &each.down})
                if (!way->queue.empty() && !way->write_stuck && way->queue.front().due < wake)
                    wake = way->queue.front().due;
            polled.push_back({each.up.from, events_for(each.up, each.down), 0});
            polled.push_back({each.down.from, events_for(each.down, each.up), 0});
        }
        timespec timeout{};
        timespec* timeout_pointer = nullptr;
        if (wake != clock_type::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(wake - clock_type::now(), clock_type::duration::zero()));
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
            timeout_pointer = &timeout;
        }
        if (ppoll(polled.data(), polled.size(), timeout_pointer, nullptr) < 0 && errno != EINTR)
            fail("ppoll");

        if ((polled[0].revents & POLLIN) != 0) {
            for (;;) {
                const int client =
                    accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0)
                    break;
                const int server = connect_target(target_port);
                if (server < 0) {
                    close(client);
                    continue;
                }
                set_options(client);
                connection fresh{};
                fresh.up.from = client;
                fresh.up.to = server;
                fresh.down.from = server;
                fresh.down.to = client;
                joined.push_back(std::move(fresh));
            }
        }
        // Joined connections after the listener, two descriptors each, in
        // the order they were polled; a connection accepted above was not.
        std::size_t index = 1;
        for (connection& each : joined) {
            const bool polled_now = index < polled.size();
            if (polled_now && polled[index].revents != 0)
                read_side(each.up, delay, each.failed);
            if (polled_now && polled[index + 1].revents != 0)
                read_side(each.down, delay, each.failed);
            index += 2;
            write_side(each.up, each.failed);
            write_side(each.down, each.failed);
        }
        for (auto each = joined.begin(); each != joined.end();) {
            if (finished(*each)) {
                close(each->up.from);
                close(each->down.from);
                each = joined.erase(each);
            } else {
                ++each;
            }
        }
    }
}
