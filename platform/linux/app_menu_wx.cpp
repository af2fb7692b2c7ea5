/*
 * Builds a bar with one menu holding About and Quit; the bar owns the menu once it is appended.
 */
#include <wx/menu.h>

#include "platform/app_menu_wx.h"

namespace pivra {

wxMenuBar* MakeAppMenuBar(const AppMenuLabels& labels) {
    auto* bar = new wxMenuBar;
    auto* menu = new wxMenu;
    menu->Append(wxID_ABOUT, wxString::FromUTF8(labels.about));
    menu->Append(wxID_EXIT, wxString::FromUTF8(labels.quit));
    bar->Append(menu, "Pivra");
    return bar;
}

}  // namespace pivra
