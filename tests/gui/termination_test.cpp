#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "running_app.h"

namespace pivra::testing {
namespace {

// What is open when the request to end arrives.
enum class OpenWindow { Main, Message, Summary, Details, SaveDialog };

struct TerminationCase {
    const char* name;
    int signal;
    OpenWindow open;
};

// A bundle the window's scan finds under the home's Applications folder.
void AddBundle(const std::filesystem::path& home, const std::string& name) {
    const auto contents = home / "Applications" / (name + ".app") / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleName</key><string>"
        << name << "</string></dict></plist>\n";
    std::ofstream(contents / "MacOS" / name) << "#!/bin/sh\n";
}

// Clicks at a point of the main window's content area (below its menu bar).
void ClickAt(const std::string& window, int x, int y, int clicks = 1) {
    const std::string geometry = Shell("xdotool getwindowgeometry --shell " + window);
    const auto at = geometry.find("HEIGHT=");
    ASSERT_NE(at, std::string::npos);
    const int menuBar = std::stoi(geometry.substr(at + 7)) - 630;
    Shell("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " +
          std::to_string(y + menuBar) + " click --repeat " + std::to_string(clicks) +
          " --delay 80 1");
}

// Brings the program to the state of `open`; returns the window that shows it.
std::string OpenUp(OpenWindow open, const std::string& main, pid_t pid) {
    if (open == OpenWindow::Main) return main;
    if (open == OpenWindow::Message) {
        // The scan finds nothing outside the extended folders.
        ClickAt(main, 60, 24);
        return WaitForWindow("No Apps Found!", pid);
    }
    ClickAt(main, 580, 576);  // scan the extended folders, the home's among them
    ClickAt(main, 60, 24);
    if (WaitForWindow("Pivra found and scanned 2 Apps", pid).empty()) return {};
    if (open == OpenWindow::Details) {
        ClickAt(main, 150, 112, 2);
        return WaitForWindow("Details for Alpha", pid);
    }
    ClickAt(main, 500, 25);
    const std::string summary = WaitForWindow("Summary of Your Pivra Scan at .*", pid);
    if (open == OpenWindow::Summary || summary.empty()) return summary;
    // "Export to CSV..." at the summary's top right opens the save dialog over it.
    Shell("xdotool mousemove --sync --window " + summary + " 420 25 click 1");
    return WaitForWindow("Save Summary CSV", pid);
}

// Why these tests cannot run here; empty when they can.
std::string CannotDriveWindows() {
#ifdef __APPLE__
    return "drives X11 windows with xdotool, and macOS windows are not X11 windows "
           "(MacQuitTest sends the Mac's own quit request)";
#else
    return Shell("command -v xdotool").empty() ? "xdotool is not installed" : "";
#endif
}

class TerminationTest : public ::testing::TestWithParam<TerminationCase> {};

TEST_P(TerminationTest, EndsPromptlyWithoutThePrompt) {
    if (const std::string why = CannotDriveWindows(); !why.empty()) GTEST_SKIP() << why;
    const TerminationCase& c = GetParam();
    const TempHome home(std::string("signal-") + c.name);
    AddBundle(home.path(), "Alpha");
    AddBundle(home.path(), "Beta");
    // Started as a parent that blocks both signals would start it: the program must unblock
    // them for its loop, or the signal would wait for ever.
    // The program's own limit for windows that will not close, out of reach: only a window
    // that really stays open can make it end late, however busy the machine.
    RunningApp app(home.path(), {"PIVRA_ENDING_LIMIT_MS=3600000"}, {SIGTERM, SIGHUP});
    ASSERT_GT(app.pid(), 0);
    const std::string mainWindow = WaitForWindow("Pivra", app.pid());
    ASSERT_FALSE(mainWindow.empty()) << "the main window never showed";
    if (c.open == OpenWindow::Main) {
        // Nothing quits before a signal comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(FindWindow("Buy me a Coffee!", app.pid()).empty()) << "quit without a signal";
        ASSERT_FALSE(HasEnded(app.pid())) << "ended without a signal";
    }
    ASSERT_FALSE(OpenUp(c.open, mainWindow, app.pid()).empty()) << "the window to end never showed";

    ASSERT_EQ(kill(app.pid(), c.signal), 0);
    // Nobody is there to answer the support prompt: every window closes by itself and the
    // program ends, with no limit to cut it short.
    EXPECT_EQ(app.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationTest,
    ::testing::Values(TerminationCase{"TermMain", SIGTERM, OpenWindow::Main},
                      TerminationCase{"HangupMain", SIGHUP, OpenWindow::Main},
                      TerminationCase{"TermMessage", SIGTERM, OpenWindow::Message},
                      TerminationCase{"TermSummary", SIGTERM, OpenWindow::Summary},
                      TerminationCase{"HangupSummary", SIGHUP, OpenWindow::Summary},
                      TerminationCase{"TermDetails", SIGTERM, OpenWindow::Details},
                      TerminationCase{"TermSaveDialog", SIGTERM, OpenWindow::SaveDialog}),
    [](const ::testing::TestParamInfo<TerminationCase>& info) {
        return std::string(info.param.name);
    });

// The user's own quit still asks for support first.
TEST(TerminationTest, QuitFromTheKeyboardKeepsThePrompt) {
    if (const std::string why = CannotDriveWindows(); !why.empty()) GTEST_SKIP() << why;
    const TempHome home("quit-keys");
    RunningApp app(home.path());
    ASSERT_GT(app.pid(), 0);
    const std::string mainWindow = WaitForWindow("Pivra", app.pid());
    ASSERT_FALSE(mainWindow.empty()) << "the main window never showed";
    Shell("xdotool windowfocus --sync " + mainWindow + " key --clearmodifiers ctrl+q");
    const std::string prompt = WaitForWindow("Buy me a Coffee!", app.pid());
    ASSERT_FALSE(prompt.empty()) << "Ctrl+Q did not start the quit sequence";
    Shell("xdotool windowfocus --sync " + prompt + " key --clearmodifiers Escape");
    EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace
}  // namespace pivra::testing
