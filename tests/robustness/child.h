// Running the real program, or a piece of the run, in a child process: with
// a deadline (a hang is a failure, not a stuck test), optionally as an
// ordinary user (root reads and writes everything) and with a file size
// limit (a full disk).
#pragma once
#include <csignal>
#include <functional>
#include <string>
#include <vector>

struct ChildLimits {
    bool as_nobody = false;        // when root, drop to uid/gid 65534
    long file_size_limit = -1;     // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    double deadline_seconds = 15;
};

struct ChildResult {
    bool hung = false;             // killed at the deadline
    int status = -1;               // exit status, or -1 when killed by a signal
    int signal = 0;
    std::string output;            // stdout and stderr together
    // Nothing ran: what the test needs of this machine is not there (the
    // output says what), so the test skips rather than fails.
    bool unavailable = false;
};

// Runs body() in a child; its return value is the exit status.
ChildResult run_child(const std::function<int()>& body, const ChildLimits& limits = {});
// Runs the program at `binary` with args.
ChildResult run_program(const std::string& binary, const std::vector<std::string>& args,
                        const ChildLimits& limits = {});
// Drops to the ordinary user 65534 when root; false when that failed.
bool drop_root();
