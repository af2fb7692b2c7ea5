#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "running_app.h"

namespace pivra::testing {
namespace {

class TerminationTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationTest, SignalRunsTheQuitSequence) {
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    const TempHome home("signal-" + std::to_string(GetParam()));
    // Started as a parent that blocks both signals would start it: the program must unblock
    // them for its loop, or the signal would wait for ever.
    RunningApp app(home.path(), {}, {SIGTERM, SIGHUP});
    ASSERT_GT(app.pid(), 0);
    const std::string mainWindow = WaitForWindow("Pivra", app.pid());
    ASSERT_FALSE(mainWindow.empty()) << "the main window never showed";
    // Nothing quits before a signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(FindWindow("Buy me a Coffee!", app.pid()).empty()) << "quit without a signal";
    ASSERT_FALSE(HasEnded(app.pid())) << "ended without a signal";

    ASSERT_EQ(kill(app.pid(), GetParam()), 0);
    // The quit sequence ends the program with status 0, whether or not it asks first; a signal
    // left to its default action would end it by the signal (-1), a blocked one not at all.
    EXPECT_EQ(app.WaitForExitDeclining("Buy me a Coffee!"), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Hangup");
                         });

}  // namespace
}  // namespace pivra::testing
