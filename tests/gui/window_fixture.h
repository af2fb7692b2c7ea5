#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "tests/support/fakes.h"
#include "views/app_list_ctrl.h"

namespace pivra::testing {

inline std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// A list cell without the isolation marks around its bundle texts (U+2068 ... U+2069) and the
// left-to-right mark before them (U+200E).
inline std::string Bare(std::string text) {
    for (const char* mark : {"\u2068", "\u2069", "\u200E"}) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
    }
    return text;
}

// The name in a name cell: Bare, without the problem mark of a problem row.
inline std::string NameOf(const std::string& cell) {
    std::string text = Bare(cell);
    const std::string mark = "\u26A0\uFE0E ";
    if (text.rfind(mark, 0) == 0) text.erase(0, mark.size());
    return text;
}

// A minimal bundle: Contents/Info.plist (XML, the given string keys) and one executable.
inline void MakeBundle(const std::filesystem::path& bundle,
                       const std::vector<std::pair<std::string, std::string>>& keys,
                       const std::string& executable = std::string(64, 'x')) {
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream plist(bundle / "Contents" / "Info.plist", std::ios::binary);
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [k, v] : keys) {
        plist << "\t<key>" << k << "</key>\n\t<string>" << v << "</string>\n";
    }
    plist << "</dict>\n</plist>\n";
    std::ofstream exe(bundle / "Contents" / "MacOS" / "main", std::ios::binary);
    exe << executable;
}

// A main window over a fixture tree, with scripted dialogs and a fake desktop.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("pivra-gui-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "Applications");
    }

    void TearDown() override {
        if (window != nullptr) {
            window->scanTimer().Stop();
            window->Destroy();
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();  // deletes the destroyed window
        }
        std::filesystem::remove_all(root);
    }

    void Open(const UiText& texts = UiText::English()) {
        context.texts = std::make_shared<UiText>(texts);
        context.tools = std::make_shared<FakeToolRunner>();
        context.dialogs = &dialogs;
        context.desktop = &desktop;
        context.urls = {"https://example.invalid/guide.pdf", "https://example.invalid/apps",
                        "https://example.invalid/donate"};
        context.scanRoots = [this](bool) {
            return std::vector<std::string>{(root / "Applications").string() + "/"};
        };
        context.endProcess = [this](bool running) { endedWithWorkers.push_back(running); };
        window = new MainWindow(context);
        window->showPopupMenu = [this](wxMenu& menu) { popups.push_back(&menu); };
        window->Show();
        wxYield();
    }

    void Dispatch(MainWindow::EventKind kind, int id,
                  MainWindow::ControlEvent sub = MainWindow::ControlEvent::Action,
                  int64_t column = -1) {
        window->Dispatch({kind, id, sub, column});
    }
    void Click(int control) { Dispatch(MainWindow::EventKind::Control, control); }
    void Menu(int id) { Dispatch(MainWindow::EventKind::Menu, id); }

    // Presses "Scan All Apps" and ticks until the scan completes.
    void RunScan() {
        Click(MainWindow::kScanButton);
        for (int i = 0; i < 3000 && context.data->ScanInProgress; ++i) {
            wxMilliSleep(10);
            window->ProgressTick();
        }
        ASSERT_FALSE(context.data->ScanInProgress);
    }

    // Runs `inside` once the next modal window is up (inside its own loop).
    void WhenModal(std::function<void()> inside) {
        wxTheApp->CallAfter([inside] { inside(); });
    }

    std::string Title() const { return Utf8(window->GetTitle()); }
    // The names of the rows (see NameOf).
    std::vector<std::string> Rows() const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < window->appList()->RowCount(); ++i) {
            names.push_back(NameOf(window->appList()->CellText(i, 0)));
        }
        return names;
    }

    std::filesystem::path root;
    AppContext context;
    ScriptedDialogs dialogs;
    FakeDesktop desktop;
    MainWindow* window = nullptr;
    std::vector<wxMenu*> popups;
    std::vector<bool> endedWithWorkers;
};

}  // namespace pivra::testing
