#include "views/details_window.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/activity.h"
#include "platform/control_fit_wx.h"
#include "platform/thread.h"
#include "platform/window_wx.h"
#include "scanner/scan_engine.h"
#include "scanner/code_requirement.h"
#include "scanner/signature_check.h"
#include "views/components_tab_window.h"

namespace pivra {

namespace {

wxString Wx(const std::string& s) {
    return wxString::FromUTF8(s.data(), s.size());
}

wxTextCtrl* AddTab(wxNotebook* book, const std::string& title, const std::string& text,
                   int height) {
    auto* page = new wxPanel(book);
    auto* view = new wxTextCtrl(page, wxID_ANY, Wx(text), wxPoint(20, 20), wxSize(440, height),
                                wxTE_MULTILINE | wxTE_READONLY);
    book->AddPage(page, wxControl::EscapeMnemonics(Wx(title)));  // "Security & Privacy"
    return view;
}

// Shared by the window and the worker that checks the signature. `view` is touched on the
// main thread only, and cleared when the window closes.
struct SignatureCheckState {
    std::atomic<bool> cancel{false};
    wxTextCtrl* view = nullptr;
    std::string rows;  // the Security rows, below the check's line
    bool german = false;
    std::function<void(const SignatureVerdict&)> learned;
};

// Checks the signature unless its verdict is `known`, and reads the designated requirement.
void StartSignatureCheck(const std::shared_ptr<SignatureCheckState>& state,
                         const std::string& bundle, std::optional<SignatureVerdict> known) {
    // The scan's stack size: one signature check needs the same wherever it runs. Should the
    // thread not start, the line keeps saying the check is under way.
    StartDetachedThread([state, bundle, known] {
        KeepWorking activity("Checking an app's signature");
        VerifyOptions options;
        options.cancel = &state->cancel;
        SignatureVerdict verdict = known ? *known : VerifyBundleSignature(bundle, options);
        std::string requirement = BundleDesignatedRequirement(bundle);
        if (state->cancel.load() || wxTheApp == nullptr) return;
        wxTheApp->CallAfter([state, known = known.has_value(), verdict = std::move(verdict),
                             requirement = std::move(requirement)] {
            if (state->view == nullptr) return;
            state->view->SetValue(Wx(SecurityTabText(
                state->rows, SignatureCheckLine(verdict, state->german) +
                                 DesignatedRequirementLine(requirement, state->german))));
            if (!known && state->learned) state->learned(verdict);
        });
    }, kWorkerStackBytes);
}

}  // namespace

void ShowDetailsWindow(wxWindow* parent, const DetailsText& details, const std::string& generalTab,
                       const std::string& securityTab, const std::string& checkBundle, bool german,
                       const SignatureVerdict* known,
                       std::function<void(const SignatureVerdict&)> learned) {
    // Title bar only: no close, minimise or zoom button; the window is not resizable.
    wxDialog dialog(parent, wxID_ANY, Wx(details.title), wxDefaultPosition, wxDefaultSize,
                    wxCAPTION, kDetailsWindowName);
    dialog.SetClientSize(500, 570);
    auto* book = new wxNotebook(&dialog, wxID_ANY, wxPoint(10, 10), wxSize(480, 510));
    AddTab(book, generalTab, details.general, 440);
    auto check = std::make_shared<SignatureCheckState>();
    check->rows = details.security;
    check->german = german;
    check->learned = std::move(learned);
    const std::optional<SignatureVerdict> line =
        known != nullptr ? std::optional<SignatureVerdict>(*known) : std::nullopt;
    const std::string security =
        checkBundle.empty() ? details.security
                            : SecurityTabText(details.security, SignatureCheckLine(line, german));
    wxTextCtrl* securityView = AddTab(book, securityTab, security, 300);
    if (!checkBundle.empty()) {
        check->view = securityView;
        StartSignatureCheck(check, checkBundle, line);
    }
    if (!details.components.empty()) {
        AddComponentsTab(book, details.componentsTab, details.componentsSummary,
                         details.componentsTable);
    }
    auto* close = new wxButton(&dialog, wxID_OK, "Close", wxPoint(410, 530), wxSize(80, 25));
    close->SetDefault();
    if (ControlsGrowToFitText()) {
        // GTK's button needs more than 25 pixels for a line of text; there is room below.
        close->SetSize(wxSize(close->GetSize().x, std::max(25, close->GetBestSize().y)));
    }
    dialog.SetAffirmativeId(wxID_OK);
    dialog.SetEscapeId(wxID_NONE);  // only "Close" ends the window
    close->SetFocus();
    dialog.CentreOnParent();
    SetImmovable(dialog);
    dialog.ShowModal();
    check->view = nullptr;
    check->cancel = true;
}

}  // namespace pivra
