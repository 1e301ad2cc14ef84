/*
 * Runs a function or a program in a forked child and hands back its combined output and how it
 * ended. run_program turns an exec into a body for run_child, which forks, lets enter_child apply
 * the limits and redirect output, and leaves the parent in wait_for, reading the pipe until end of
 * file or the deadline before reaping the child. As root with as_nobody set, the program first
 * gets a temporary copy that the unprivileged user can reach.
 */
#include "tests/robustness/child.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <cstdio>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool drop_root()
{
    if (geteuid() != 0)
        return true;
    // The user id goes last: once it is dropped, the process may no longer change its groups.
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

namespace {

// In the child: limits first, then stdout and stderr into the pipe.
bool enter_child(const ChildLimits& limits, int out)
{
    if (limits.file_size_limit >= 0) {
        // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
        // child; an ignored signal stays ignored across execv.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{rlim_t(limits.file_size_limit), rlim_t(limits.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return false;
    }
    if (limits.as_nobody && !drop_root())
        return false;
    dup2(out, 1);
    dup2(out, 2);
    close(out);
    return true;
}

ChildResult wait_for(pid_t child, int in, double deadline_seconds)
{
    ChildResult result;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration<double>(deadline_seconds);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast truncates, so 0.4 ms left counts as 0 and ends the wait; poll thus never gets a
        // negative timeout, which would mean waiting forever.
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            result.hung = true;
            break;
        }
        pollfd p{in, POLLIN, 0};
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0)
            continue;
        if (ready == 0)
            continue;
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, size_t(n));
    }
    close(in);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

ChildResult run_child(const std::function<int()>& body, const ChildLimits& limits)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    // Text still buffered here would be copied by fork and flushed by the child into the pipe, as
    // if the body had printed it.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        if (!enter_child(limits, pipe_ends[1]))
            _exit(120);
        int status = body();
        // _exit does not flush stdio, so buffered output of the body would be lost without this.
        std::fflush(nullptr);
        _exit(status);
    }
    // While the parent held a write end, read would never report end of file.
    close(pipe_ends[1]);
    if (child < 0) {
        close(pipe_ends[0]);
        return {};
    }
    return wait_for(child, pipe_ends[0], limits.deadline_seconds);
}

namespace {

// The ordinary user may not be able to reach the program where it was
// built (a checkout in a home folder of mode 0700): it runs a copy placed
// in a fresh folder of its own that everyone can enter, removed afterwards.
struct ReachableCopy {
    // Set as soon as the folder exists, so the destructor removes it even if copying fails; path
    // stays empty until the copy is ready, which is how run_program detects failure.
    std::string folder;
    std::string path;
    explicit ReachableCopy(const std::string& binary)
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "marovane-bin-XXXXXX").string();
        if (error || !mkdtemp(pattern.data()))
            return;
        folder = pattern;
        const std::string copy = folder + "/" + std::filesystem::path(binary).filename().string();
        std::filesystem::copy_file(binary, copy, error);
        if (error || chmod(folder.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0)
            return;
        path = copy;
    }
    ~ReachableCopy()
    {
        if (folder.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const ChildLimits& limits)
{
    // Outlives run_child, so the folder goes only after the child is reaped; the child leaves
    // through _exit and never runs this destructor.
    std::optional<ReachableCopy> copy;
    if (limits.as_nobody && geteuid() == 0) {
        copy.emplace(program);
        if (copy->path.empty()) {
            ChildResult failed;
            failed.output = "could not place a copy of " + program + " where the ordinary user can run it";
            failed.unavailable = true;
            return failed;
        }
    }
    const std::string binary = copy ? copy->path : program;
    return run_child(
        [&] {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            // Reached only when execv fails; the message goes into the pipe and 127 becomes the
            // exit status.
            std::perror(binary.c_str());
            return 127;
        },
        limits);
}
