/*
 * Simulates an on-access scanner over one directory for tests. start marks the directory's files
 * in a fanotify permission group and forks a child that reads each open or read permission event
 * and answers it, either at once or after a delay, allowing or denying it by the rule that matches
 * the file's name. The child and the parent share two ints in an anonymous shared mapping.
 * counts[0] is the most opens held unanswered at once, which most_opens_held reports, and
 * counts[1] counts the events seen. stop kills and reaps the child, and the destructor calls stop
 * and then unmaps the counts.
 */
#include "scanner_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// An event whose answer waits. Its fd stays open until it is answered, and a negative delay gives
// due time_point::max, so that event is never answered while the child lives.
struct held_event {
    int fd;
    clock_type::time_point due;
    bool deny;
    bool open;
};

// An exact name match returns at once. Otherwise the last rule with an empty name covers every
// file. With neither, the result is nullptr, and the event is allowed at once.
const scan_rule* rule_for(const std::vector<scan_rule>& rules, const std::string& name)
{
    const scan_rule* every = nullptr;
    for (const scan_rule& rule : rules) {
        if (rule.name == name)
            return &rule;
        if (rule.name.empty())
            every = &rule;
    }
    return every;
}

// Resolves the fd through /proc/self/fd and keeps what follows the last slash. If readlink fails,
// the name is empty, and only an empty-named rule then applies.
std::string name_of(int fd)
{
    char path[64];
    char target[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0)
        return {};
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash != nullptr ? slash + 1 : target;
}

// Closes the event's fd after writing the response, so each fd read from the group is closed
// exactly once.
void answer(int group, int fd, bool deny)
{
    fanotify_response response{fd, static_cast<__u32>(deny ? FAN_DENY : FAN_ALLOW)};
    if (write(group, &response, sizeof response) < 0) {
    }
    close(fd);
}

// The child's loop: answers each event at its time, for ever.
[[noreturn]] void serve(int group, const std::vector<scan_rule>& rules, int* counts)
{
    std::vector<held_event> held;
    for (;;) {
        const auto now = clock_type::now();
        int timeout = -1;
        // Answers every due event and takes the poll timeout as the shortest wait left among the
        // rest, rounded up so that poll never wakes early. For example, 2.3 ms left gives 3. With
        // nothing timed, the timeout stays -1 and poll waits without end.
        for (auto event = held.begin(); event != held.end();) {
            if (event->due <= now) {
                answer(group, event->fd, event->deny);
                event = held.erase(event);
                continue;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(event->due - now).count();
            timeout =
                timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
            ++event;
        }
        pollfd ready{group, POLLIN, 0};
        // On a timeout or an interrupted poll, the loop restarts, and the due events are answered
        // at the top.
        if (poll(&ready, 1, timeout) <= 0)
            continue;
        alignas(fanotify_event_metadata) char buffer[8192];
        const ssize_t got = read(group, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        // One read can return several events, and these walk them within the got bytes.
        for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->fd < 0)
                continue;
            const scan_rule* rule = rule_for(rules, name_of(event->fd));
            const bool open = (event->mask & FAN_OPEN_PERM) != 0;
            const int delay = rule == nullptr ? 0
                              : open          ? rule->open_delay_ms
                                              : rule->read_delay_ms;
            const bool deny = rule != nullptr && (open ? rule->deny_open : rule->deny_read);
            ++counts[1];
            if (delay == 0) {
                answer(group, event->fd, deny);
                continue;
            }
            held.push_back({event->fd,
                            delay < 0 ? clock_type::time_point::max()
                                      : clock_type::now() + std::chrono::milliseconds(delay),
                            deny, open});
            // Counts the opens held now, this one included, and counts[0] keeps the highest count
            // seen so far.
            const auto opens =
                std::count_if(held.begin(), held.end(), [](const held_event& e) { return e.open; });
            counts[0] = std::max(counts[0], static_cast<int>(opens));
        }
    }
}

} // namespace

bool scanner::start(const std::string& dir, const std::vector<scan_rule>& rules,
                    std::string* why_not)
{
    // FAN_CLASS_CONTENT is what allows permission events. FAN_NONBLOCK keeps the child's read from
    // blocking when poll reports a group that holds nothing.
    const int group =
        fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
    if (group < 0) {
        *why_not = std::string("fanotify_init: ") + std::strerror(errno);
        return false;
    }
    if (fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ACCESS_PERM | FAN_EVENT_ON_CHILD,
                      AT_FDCWD, dir.c_str()) != 0) {
        *why_not = std::string("fanotify_mark: ") + std::strerror(errno);
        close(group);
        return false;
    }
    // A shared mapping made before fork lets the parent see the child's counts.
    void* shared =
        mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        *why_not = std::string("mmap: ") + std::strerror(errno);
        close(group);
        return false;
    }
    counts = static_cast<int*>(shared);
    pid = fork();
    if (pid == 0) {
        // A scanner left behind would hold every later open of the
        // directory's files: it goes with whatever started it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        serve(group, rules, counts);
    }
    // The child holds the group now: once it is gone, the system allows
    // whatever it held.
    close(group);
    if (pid < 0) {
        *why_not = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int scanner::most_opens_held() const
{
    return counts != nullptr ? counts[0] : 0;
}

// Setting pid to -1 makes a second stop, or the destructor after stop, do nothing.
void scanner::stop()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

scanner::~scanner()
{
    stop();
    if (counts != nullptr)
        munmap(counts, 2 * sizeof(int));
}
