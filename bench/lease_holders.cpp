// Holds a write lease on every *.ICO file of the current directory, as
// another program that has the files open for writing does, and lets each
// go MS milliseconds after the system asks it to (when a reader opens the
// file), or never with -1; then runs COMMAND there and exits with its
// status.
//
//     lease_holders MS -- COMMAND...
//
// One process holds every lease; a lease being broken is told by a signal
// that names its descriptor.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool is_icon(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".ico") == 0;
}

long long now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fputs("usage: lease_holders MS -- COMMAND...\n", stderr);
        return 2;
    }
    const int let_go_ms = std::atoi(argv[1]);
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGRTMIN);
    sigaddset(&broken, SIGCHLD);
    sigprocmask(SIG_BLOCK, &broken, nullptr);
    std::vector<int> held;
    DIR* dir = opendir(".");
    for (dirent* entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
        if (!is_icon(entry->d_name))
            continue;
        const int fd = open(entry->d_name, O_RDWR | O_CLOEXEC);
        if (fd < 0 || fcntl(fd, F_SETSIG, SIGRTMIN) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
            std::fprintf(stderr, "lease_holders: %s: %s\n", entry->d_name, std::strerror(errno));
            return 1;
        }
        held.push_back(fd);
    }
    if (dir != nullptr)
        closedir(dir);
    const pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &broken, nullptr);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    // Each lease to let go, and when.
    std::vector<std::pair<long long, int>> due;
    int status = 0;
    for (;;) {
        long long wait_ms = 1000;
        if (!due.empty())
            wait_ms = std::max(0LL, std::min_element(due.begin(), due.end())->first - now_ms());
        const timespec wait{static_cast<time_t>(wait_ms / 1000), wait_ms % 1000 * 1000000};
        siginfo_t info;
        const int got = sigtimedwait(&broken, &info, &wait);
        if (got == SIGCHLD && waitpid(child, &status, WNOHANG) == child)
            break;
        if (got == SIGRTMIN && let_go_ms >= 0)
            due.emplace_back(now_ms() + let_go_ms, info.si_fd);
        for (auto it = due.begin(); it != due.end();) {
            if (it->first <= now_ms()) {
                fcntl(it->second, F_SETLEASE, F_UNLCK);
                it = due.erase(it);
            } else {
                ++it;
            }
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
