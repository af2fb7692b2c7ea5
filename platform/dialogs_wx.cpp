/*
 * Shows the program's modal messages, questions and save dialog through wxWidgets, and turns the
 * toolkit's answers into the plain values that Dialogs promises. Each call builds its dialog on
 * the stack, asks the parent callback for the window to centre over, converts the UTF-8 texts and
 * blocks in ShowModal until the user answers. The one thing that changes between calls is the
 * folder of the last accepted save. ChooseOpenFile is not overridden, so it keeps the base class's
 * empty answer.
 */
#include "platform/dialogs_wx.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/msgdlg.h>

namespace pivra {

namespace {

// Text that is not valid UTF-8 comes out as an empty wxString.
wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

// Plain leaves the switch and asks for no icon explicitly.
long IconFor(MessageStyle style) {
    switch (style) {
        case MessageStyle::Error: return wxICON_ERROR;
        case MessageStyle::Caution: return wxICON_WARNING;
        case MessageStyle::Note: return wxICON_INFORMATION;
        case MessageStyle::Plain: break;
    }
    return wxICON_NONE;
}

class WxDialogs final : public Dialogs {
public:
    // The parent is kept as a callback, not a pointer, so each dialog gets the window that is
    // current when it opens.
    WxDialogs(std::function<wxWindow*()> parent, std::string yes, std::string no)
        : parent_(std::move(parent)), yes_(std::move(yes)), no_(std::move(no)) {}

    void ShowMessage(MessageStyle style, const std::string& title,
                     const std::string& text) override {
        // The title is the heading, the text the informative text below it.
        wxMessageDialog dlg(parent_(), Wx(title), Wx(title), wxOK | wxCENTRE | IconFor(style));
        dlg.SetExtendedMessage(Wx(text));
        dlg.ShowModal();
    }

    bool AskYesNo(MessageStyle style, const std::string& title,
                  const std::string& text) override {
        wxMessageDialog dlg(parent_(), Wx(title), Wx(title),
                            wxYES_NO | wxYES_DEFAULT | wxCENTRE | IconFor(style));
        dlg.SetExtendedMessage(Wx(text));
        dlg.SetYesNoLabels(Wx(yes_), Wx(no_));
        // Anything other than Yes counts as No.
        return dlg.ShowModal() == wxID_YES;
    }

    int ShowAlert(const std::string& message, const std::string& informative,
                  const std::vector<std::string>& buttons) override {
        // A message dialog takes up to two custom buttons here; the first is the default.
        long style = wxCENTRE | wxICON_INFORMATION;
        // Two custom buttons borrow the Yes and No roles, with Yes as the default; with fewer, the
        // dialog has a single OK button.
        style |= buttons.size() >= 2 ? (wxYES_NO | wxYES_DEFAULT) : wxOK;
        wxMessageDialog dlg(parent_(), Wx(message), Wx(message), style);
        dlg.SetExtendedMessage(Wx(informative));
        if (buttons.size() >= 2) {
            dlg.SetYesNoLabels(Wx(buttons[0]), Wx(buttons[1]));
        } else if (buttons.size() == 1) {
            dlg.SetOKLabel(Wx(buttons[0]));
        }
        // The first label sits on Yes and the second on No, so No maps to index 1 and any other
        // answer, a lone OK included, to index 0.
        const int answer = dlg.ShowModal();
        return (buttons.size() >= 2 && answer == wxID_NO) ? 1 : 0;
    }

    std::string ChooseSaveFile(const std::string& title, const std::string& proposedName,
                               const std::string& typePattern) override {
        // The folder of the last export in this run, else Documents, else home: never the
        // folder the process happened to start in.
        wxString folder = lastFolder_;
        // The remembered folder may have been removed since the last save, so it is checked again
        // each time.
        if (folder.empty() || !wxDirExists(folder)) {
            folder = wxStandardPaths::Get().GetDocumentsDir();
            if (folder.empty() || !wxDirExists(folder)) folder = wxGetHomeDir();
        }
        wxFileDialog dlg(parent_(), Wx(title), folder, Wx(proposedName), Wx(typePattern),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dlg.ShowModal() != wxID_OK) return {};
        // Reached only after OK, so a cancelled dialog leaves the remembered folder as it was.
        lastFolder_ = dlg.GetDirectory();
        return std::string(dlg.GetPath().utf8_str());
    }

private:
    std::function<wxWindow*()> parent_;
    // Empty until the first accepted save.
    wxString lastFolder_;
    std::string yes_;
    std::string no_;
};

}  // namespace

std::unique_ptr<Dialogs> MakeWxDialogs(std::function<wxWindow*()> parent, std::string yes,
                                       std::string no) {
    return std::make_unique<WxDialogs>(std::move(parent), std::move(yes), std::move(no));
}

}  // namespace pivra
