#include "shell/pivra_app.h"

#include <wx/stdpaths.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/desktop_wx.h"
#include "platform/dialogs_wx.h"
#include "platform/locale.h"
#include "platform/modal_wx.h"
#include "platform/session_end_wx.h"
#include "platform/termination_wx.h"
#include "shell/main_window.h"
#include "shell/toolkit_language.h"
#include "text/format.h"

namespace pivra {

bool PivraApp::OnInit() {
    SetAppName("Pivra");
    SetAppDisplayName("Pivra");

    // Start-up, in order: shared state, English texts, worker count, language, system gate.
    context_.data = std::make_shared<ScanData>();
    context_.texts = std::make_shared<UiText>(UiText::English());
    context_.data->WorkerCount = WorkerCountFor(ProcessorCount());
    context_.texts = std::make_shared<UiText>(UiText::ForLanguage(PreferredLanguage()));

    const bool german = GermanInUse();
    context_.german = german;
    SetToolkitLanguage(german);
    dialogs_ = MakeWxDialogs([this] { return static_cast<wxWindow*>(window_); },
                             YesNoText(1, german), YesNoText(0, german));
    desktop_ = MakeSystemDesktop();
    context_.dialogs = dialogs_.get();
    context_.desktop = desktop_.get();
    context_.tools = MakeSystemToolRunner();
    context_.urls = {PIVRA_GUIDE_URL, PIVRA_OTHER_APPS_URL, PIVRA_DONATION_URL};
    // The list's columns as the user left them: $XDG_CONFIG_HOME (~/.config) on Linux,
    // ~/Library/Preferences on the Mac.
    wxStandardPaths& paths = wxStandardPaths::Get();
    paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
    context_.settingsFile = std::string((paths.GetUserConfigDir() + "/pivra/list.ini").utf8_str());

    if (OsVersionGateApplies() && OsMajorVersion() < 13) {
        dialogs_->ShowMessage(
            MessageStyle::Error, (*context_.texts)[86],
            GermanInUse() ? "Entschuldigung, dieses Programm ist für die Verwendung auf einem Mac mit "
                     "macOS Ventura oder neuer vorgesehen.\n\nDiese App wird jetzt beendet.\n\n"
                   : "Sorry, this program is intended for use on a Mac running macOS Ventura "
                     "or later.\n\nThis app will now quit.\n\n");
        std::exit(0);
    }

    context_.endProcess = [this](bool workersRunning) {
        // A session manager that asked to end the session hears that the program is done.
        ConfirmSessionEnd();
        if (workersRunning) {
            // Workers still hold the scan data; end at once rather than tear down under them.
            std::fflush(nullptr);
            _exit(0);
        }
        if (window_ != nullptr) window_->Destroy();
        window_ = nullptr;
        // The loop ends with its last window; said again in case the window went before the
        // loop was counting.
        CallAfter([this] { ExitMainLoop(); });
    };

    // SIGTERM and SIGHUP (a shutdown, the end of the session, a closed terminal, `kill`) end
    // the program whatever window is open, without the support prompt: nobody is there to
    // answer it.
    TrackModalWindows();
    RouteTerminationSignals([this] { EndFromOutside(); });

    // The end of the desktop session (log-out, shutdown) takes the same way. On macOS this runs
    // inside the system's quit request and must not refuse it: a refusal cancels the log-out.
    FollowDesktopSession([this] {
        if (window_ != nullptr) {
            EndFromOutside();
        } else {
            ConfirmSessionEnd();
        }
    });

    window_ = new MainWindow(context_);
    window_->Show();
    window_->Raise();
    return true;
}

void PivraApp::EndFromOutside() {
    if (window_ != nullptr) window_->EndFromOutside();
    // Whatever the toolkit is doing, the process is gone soon: a request from outside must
    // not be left waiting (the window's own limit covers a dialog that will not close; this
    // covers a loop that outlives its last window).
    static bool watching = false;
    if (watching) return;
    watching = true;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::fflush(nullptr);
        _exit(0);
    }).detach();
}

int PivraApp::OnExit() {
    ConfirmSessionEnd();
    return 0;
}

}  // namespace pivra
