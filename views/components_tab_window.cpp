#include "views/components_tab_window.h"

#include <wx/control.h>
#include <wx/font.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

namespace pivra {

wxTextCtrl* AddComponentsTab(wxNotebook* book, const std::string& title, const std::string& text) {
    auto* page = new wxPanel(book);
    // As large as the General text, the longest tab.
    auto* view = new wxTextCtrl(page, wxID_ANY, wxString::FromUTF8(text.data(), text.size()),
                                wxPoint(20, 20), wxSize(440, 440),
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL,
                                wxDefaultValidator, kComponentsTextName);
    wxFont fixed(wxFontInfo(view->GetFont().GetPointSize()).Family(wxFONTFAMILY_TELETYPE));
    view->SetFont(fixed);
    // Opens at the top left: the caret at the end would scroll the long lines to their ends.
    view->SetInsertionPoint(0);
    view->ShowPosition(0);
    book->AddPage(page, wxControl::EscapeMnemonics(wxString::FromUTF8(title.data(), title.size())));
    return view;
}

}  // namespace pivra
