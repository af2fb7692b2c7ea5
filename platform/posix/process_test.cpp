#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>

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
    auto r = RunProcess("/bin/cat", {}, 5s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "");
    EXPECT_FALSE(r->timedOut);
}

TEST(Process, TimeLimitKillsAndKeepsOutput) {
    const auto start = std::chrono::steady_clock::now();
    auto r = RunProcess("/bin/sh", {"-c", "echo partial; exec sleep 30"}, 300ms);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timedOut);
    EXPECT_EQ(r->output, "partial\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // A program that closes its output but keeps running is killed too.
    auto closed = RunProcess("/bin/sh", {"-c", "exec >&- 2>&-; sleep 30"}, 300ms);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->timedOut);
}

TEST(Process, OutputBeyondTheLimitIsDropped) {
    auto r = RunProcess("/bin/sh", {"-c", "head -c 5000 /dev/zero"}, 5s, 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output.size(), 1000u);
    EXPECT_TRUE(r->truncated);
}

}  // namespace
}  // namespace pivra
