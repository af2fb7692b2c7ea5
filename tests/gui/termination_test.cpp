#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "running_app.h"

namespace pivra::testing {
namespace {

class TerminationTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationTest, SignalRunsTheQuitSequence) {
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    const TempHome home("signal-" + std::to_string(GetParam()));
    RunningApp app(home.path());
    ASSERT_GT(app.pid(), 0);
    const std::string mainWindow = WaitForWindow("Pivra", app.pid());
    ASSERT_FALSE(mainWindow.empty()) << "the main window never showed";

    ASSERT_EQ(kill(app.pid(), GetParam()), 0);
    // The quit sequence starts with the support prompt, so the process is still there.
    const std::string prompt = WaitForWindow("Buy me a Coffee!", app.pid());
    ASSERT_FALSE(prompt.empty()) << "no support prompt: the signal ended the process";

    // Declining the prompt ends the program with status 0.
    Shell("xdotool windowfocus --sync " + prompt + " key --clearmodifiers Escape");
    EXPECT_EQ(app.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Hangup");
                         });

}  // namespace
}  // namespace pivra::testing
