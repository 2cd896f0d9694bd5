// Stands in for an on-access scanner on one directory while a command runs,
// as the tests' scanner does (tests/scanner_posix.h): every open of a file
// there is answered after OPEN_MS, every read after READ_MS; a NAME=MS
// pair holds that file's opens MS instead (-1: never answered), and
// NAME=deny refuses them at once.
//
//     scanner DIR OPEN_MS READ_MS [NAME=MS]... -- COMMAND...
//
// Runs COMMAND in DIR and exits with its status; needs root (fanotify's
// permission events).
#include "scanner_posix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fputs("usage: scanner DIR OPEN_MS READ_MS [NAME=MS]... -- COMMAND...\n", stderr);
        return 2;
    }
    std::vector<scan_rule> rules{{"", std::atoi(argv[2]), std::atoi(argv[3])}};
    int i = 4;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (equals == nullptr) {
            std::fprintf(stderr, "scanner: not NAME=MS: %s\n", argv[i]);
            return 2;
        }
        scan_rule rule{std::string(argv[i], static_cast<std::size_t>(equals - argv[i]))};
        rule.deny_open = std::strcmp(equals + 1, "deny") == 0;
        rule.open_delay_ms = rule.deny_open ? 0 : std::atoi(equals + 1);
        rules.push_back(rule);
    }
    if (i + 1 >= argc) {
        std::fputs("scanner: no command after --\n", stderr);
        return 2;
    }
    scanner scan;
    std::string why_not;
    if (!scan.start(argv[1], rules, &why_not)) {
        std::fprintf(stderr, "scanner: %s\n", why_not.c_str());
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(argv[1]) != 0)
            _exit(127);
        execvp(argv[i + 1], argv + i + 1);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    scan.stop();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
