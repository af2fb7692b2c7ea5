#pragma once

// The real window program started as a child process, and the X tools that find its windows:
// for the tests of requests that come from outside the program.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pivra::testing {

// The output of a shell command, or nothing when it fails.
inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
        if (pclose(pipe) != 0) return {};
    }
    return out;
}

// The visible window of process `pid` titled `title` shown now, or empty. Windows of other
// processes with the same title (this one's own) do not count.
inline std::string FindWindow(const std::string& title, pid_t pid) {
    const std::string ids =
        Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    std::size_t start = 0;
    while (start < ids.size()) {
        const std::size_t end = ids.find('\n', start);
        const std::string id = ids.substr(start, end - start);
        start = end == std::string::npos ? ids.size() : end + 1;
        if (!id.empty() &&
            Shell("xdotool getwindowpid " + id + " 2>/dev/null") == std::to_string(pid) + "\n") {
            return id;
        }
    }
    return {};
}

// Whether the child `pid` has ended, leaving it to be reaped (and its status read) later.
inline bool HasEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

// The first visible window of process `pid` titled `title`, polled for up to 20 s; empty when
// none shows or the process ends.
inline std::string WaitForWindow(const std::string& title, pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        if (std::string id = FindWindow(title, pid); !id.empty()) return id;
        if (HasEnded(pid)) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

// The window program, started with an empty home and `extraEnv` ("NAME=value"); ends it if a
// test leaves it running.
class RunningApp {
public:
    // `blocked` signals start blocked, as a parent that blocked them would leave them.
    explicit RunningApp(const std::filesystem::path& home, std::vector<std::string> extraEnv = {},
                        const std::vector<int>& blocked = {}) {
        std::vector<std::string> env = {"HOME=" + home.string(), "LANGUAGE=en", "LANG=C.UTF-8",
                                        "PATH=/usr/bin:/bin"};
        if (const char* display = std::getenv("DISPLAY"))
            env.push_back(std::string("DISPLAY=") + display);
        if (const char* auth = std::getenv("XAUTHORITY"))
            env.push_back(std::string("XAUTHORITY=") + auth);
        for (auto& e : extraEnv) env.push_back(std::move(e));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = PIVRA_APP_BINARY;
        char* argv[] = {program.data(), nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (!blocked.empty()) {
            sigset_t mask;
            sigemptyset(&mask);
            for (const int sig : blocked) sigaddset(&mask, sig);
            posix_spawnattr_setsigmask(&attr, &mask);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        }
        if (posix_spawn(&pid_, program.c_str(), nullptr, &attr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attr);
    }
    ~RunningApp() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status, or -1 when it did not end within 60 s (a hang, not a slow machine) or
    // ended by a signal.
    int WaitForExit() {
        for (int i = 0; i < 600; ++i) {
            if (const auto status = Ended()) return *status;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    // As WaitForExit, within 20 s, declining (Escape) the window titled `prompt` whenever it
    // shows: for a quit path that may or may not ask first.
    int WaitForExitDeclining(const std::string& prompt) {
        for (int i = 0; i < 100; ++i) {
            if (const auto status = Ended()) return *status;
            if (const std::string id = FindWindow(prompt, pid_); !id.empty()) {
                Shell("xdotool windowfocus --sync " + id + " key --clearmodifiers Escape");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return -1;
    }

private:
    // The exit status (-1 for a signal) once the process has ended, reaping it.
    std::optional<int> Ended() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
};

// A fresh, empty home folder for one run of the program; removed afterwards.
class TempHome {
public:
    explicit TempHome(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("pivra-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace pivra::testing
