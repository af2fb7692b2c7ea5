#include "tests/support/unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

namespace pivra::testing {

namespace {

// The child's exit status when it could not become the other user.
constexpr int kCannotSwitch = 71;

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Fields are length-prefixed: a message may hold any byte.
void PutField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

bool TakeField(std::string_view& in, std::string& field) {
    const std::size_t colon = in.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::size_t size = 0;
    for (const char c : in.substr(0, colon)) {
        if (c < '0' || c > '9') return false;
        size = size * 10 + static_cast<std::size_t>(c - '0');
    }
    in.remove_prefix(colon + 1);
    if (size > in.size()) return false;
    field.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
}

// In the child: sends every failed assertion to the parent as file, line and message.
class FailureForwarder final : public ::testing::EmptyTestEventListener {
  public:
    explicit FailureForwarder(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        std::string record;
        PutField(record, result.file_name() != nullptr ? result.file_name() : "");
        PutField(record, std::to_string(result.line_number()));
        PutField(record, result.message());
        WriteAll(fd_, record);
    }

  private:
    int fd_;
};

[[noreturn]] void RunChild(int fd, uid_t uid, gid_t gid, const std::function<void()>& body) {
    // Groups first: after setuid the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        WriteAll(fd, std::string("cannot switch to the user nobody: ") + std::strerror(errno));
        ::_exit(kCannotSwitch);
    }
    if (::geteuid() == 0 || ::setuid(0) == 0) {
        WriteAll(fd, "switching to the user nobody left root privileges");
        ::_exit(kCannotSwitch);
    }
    // A private temporary folder of root's would turn every fixture into a failure to create.
    if (const char* tmp = std::getenv("TMPDIR");
        tmp != nullptr && *tmp != '\0' && ::access(tmp, W_OK | X_OK) != 0) {
        ::setenv("TMPDIR", "/tmp", 1);
    }
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // The parent reports the failures; the child's own printer would only repeat them.
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailureForwarder(fd));
    // Whatever the body does, the child never returns into the test runner: it would go on
    // to run the remaining tests as the other user.
    try {
        body();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "exception in the unprivileged body: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "unknown exception in the unprivileged body";
    }
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

std::string RunUnprivileged(const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return {};
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) return "the system has no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    std::fflush(nullptr);  // or the child's exit would write pending output a second time
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        RunChild(fds[1], uid, gid, body);
    }
    ::close(fds[1]);
    const std::string report = ReadAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitch) {
        // A container that maps only root has no other user to become.
        return report;
    }
    std::string_view in = report;
    std::string file, line, message;
    while (!in.empty()) {
        if (!TakeField(in, file) || !TakeField(in, line) || !TakeField(in, message)) {
            ADD_FAILURE() << "garbled report from the unprivileged child";
            break;
        }
        ADD_FAILURE_AT(file.c_str(), std::atoi(line.c_str())) << "(as nobody) " << message;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the unprivileged child ended with status " << status;
    }
    return {};
}

}  // namespace pivra::testing
