#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

extern char** environ;

namespace pivra {

namespace {

void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Appends what can be read now; false at end of stream or on an error.
bool ReadAvailable(int fd, std::size_t limit, ProcessOutput& result) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = limit - std::min(limit, result.output.size());
            const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
            result.output.append(buffer, keep);
            if (keep < static_cast<std::size_t>(n)) result.truncated = true;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

std::optional<ProcessOutput> RunProcess(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout,
                                        std::size_t maxOutputBytes) {
    // Close-on-exec, so children started at the same time by other workers do not inherit
    // the write end and delay this pipe's end of stream.
    int fds[2] = {-1, -1};
#ifdef __linux__
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
#else
    // No pipe2 here; the spawn attribute below keeps other descriptors out of the child.
    if (::pipe(fds) != 0) return std::nullopt;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    int readEnd = fds[0];
    int writeEnd = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDERR_FILENO);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_CLOEXEC_DEFAULT);
#endif
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    CloseIfOpen(writeEnd);
    if (rc != 0) {
        CloseIfOpen(readEnd);
        return std::nullopt;
    }

    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    ProcessOutput result;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    bool open = true;
    while (open) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd p{readEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) open = ReadAvailable(readEnd, maxOutputBytes, result);
    }
    if (result.timedOut) {
        ::kill(pid, SIGKILL);
        // What is still buffered in the pipe was printed before the kill.
        ReadAvailable(readEnd, maxOutputBytes, result);
    }
    CloseIfOpen(readEnd);
    // A program may close its output and still run: the time limit covers its exit too.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0) {
            if (Clock::now() >= deadline) {
                result.timedOut = true;
                ::kill(pid, SIGKILL);
            } else {
                ::usleep(5000);
            }
        }
    }
    return result;
}

}  // namespace pivra
