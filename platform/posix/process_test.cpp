#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

namespace pivra {
namespace {

using namespace std::chrono_literals;

TEST(Process, JoinsOutputAndErrorAndDrainsLargeOutput) {
    auto r = RunProcess("/bin/sh", {"-c", "echo one; echo two >&2; head -c 1000000 /dev/zero"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output.substr(0, 8), "one\ntwo\n");
    EXPECT_EQ(r->output.size(), 8u + 1000000u);
    EXPECT_FALSE(r->timedOut);
}

TEST(Process, NoShellAndNoPathSearch) {
    auto r = RunProcess("/bin/echo", {"a;b", "$(id)", "*"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "a;b $(id) *\n");
    EXPECT_FALSE(RunProcess("echo", {"x"}));  // not an absolute path: not looked up
    EXPECT_FALSE(RunProcess("/nonexistent/program", {}));
}

TEST(Process, StandardInputIsEmpty) {
    auto r = RunProcess("/bin/cat", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "");
    EXPECT_FALSE(r->timedOut);
}

TEST(Process, TimeLimitKillsAndKeepsOutput) {
    // The child names itself, then sleeps far longer than any test runs: returning at all
    // means the limit ended it, and it must not be left running. The limit leaves a loaded
    // machine ample time to print the two lines first.
    auto r = RunProcess("/bin/sh", {"-c", "echo $$; echo partial; exec sleep 100000"}, 3s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timedOut);
    const std::size_t newline = r->output.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(r->output.substr(newline + 1), "partial\n");
    const pid_t child = static_cast<pid_t>(std::stol(r->output.substr(0, newline)));
    EXPECT_NE(kill(child, 0), 0) << "the child outlived its limit";
    // A program that closes its output but keeps running is killed too.
    auto closed = RunProcess("/bin/sh", {"-c", "exec >&- 2>&-; exec sleep 100000"}, 300ms);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->timedOut);
}

TEST(Process, OutputBeyondTheLimitIsDropped) {
    auto r = RunProcess("/bin/sh", {"-c", "head -c 5000 /dev/zero"}, std::chrono::seconds(60), 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output.size(), 1000u);
    EXPECT_TRUE(r->truncated);
}

}  // namespace
}  // namespace pivra
