// A stand-in for what real machines put between a program and its files:
// an on-access virus scanner, or a file recall service, that answers every
// open, and every read, of a file through fanotify. A child process of the
// test's own marks one directory and answers each open or read of a file in
// it at once, after a delay, or never, allowing or denying it, by the
// file's name. Needs the right to use fanotify's permission events (root,
// CAP_SYS_ADMIN); where it is refused, start says why and the case skips.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// How the scanner answers for one name ("" for every name not named in
// another rule): after open_delay_ms for each open and read_delay_ms for
// each read, -1 being never; an answer denies when deny_open or deny_read.
struct scan_rule {
    std::string name;
    int open_delay_ms = 0;
    int read_delay_ms = 0;
    bool deny_open = false;
    bool deny_read = false;
};

struct scanner {
    pid_t pid = -1;
    // Shared with the child: the most opens it has held unanswered at once,
    // and how many it has been asked about in all.
    int* counts = nullptr;

    // Starts answering for the files of dir as rules say, and returns once
    // it does; false, with *why_not said, when fanotify cannot be had here.
    // Events are answered as they come, each at its own time: a delay holds
    // no other file.
    bool start(const std::string& dir, const std::vector<scan_rule>& rules, std::string* why_not);

    // The most opens held unanswered at once so far.
    int most_opens_held() const;

    // Stops answering: everything still held is allowed at once, as the
    // system does when a scanner goes away.
    void stop();

    ~scanner();
};
