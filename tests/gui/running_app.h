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

// The first visible window of process `pid` titled `title`, polled for up to 20 s; empty when
// none shows. Windows of other processes with the same title (this one's own) do not count.
inline std::string WaitForWindow(const std::string& title, pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        const std::string ids =
            Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        std::size_t start = 0;
        while (start < ids.size()) {
            const std::size_t end = ids.find('\n', start);
            const std::string id = ids.substr(start, end - start);
            start = end == std::string::npos ? ids.size() : end + 1;
            if (!id.empty() && Shell("xdotool getwindowpid " + id + " 2>/dev/null") ==
                                   std::to_string(pid) + "\n") {
                return id;
            }
        }
        if (waitpid(pid, nullptr, WNOHANG) != 0) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

// The window program, started with an empty home and `extraEnv` ("NAME=value"); ends it if a
// test leaves it running.
class RunningApp {
public:
    explicit RunningApp(const std::filesystem::path& home, std::vector<std::string> extraEnv = {}) {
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
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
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
    // The exit status, or -1 when it did not end within 10 s or ended by a signal.
    int WaitForExit() {
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

private:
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
