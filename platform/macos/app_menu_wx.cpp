#include <wx/app.h>
#include <wx/menu.h>

#include "platform/app_menu_wx.h"

namespace pivra {

namespace {

// Keeps the item's keyboard shortcut, which wx reads from the label's tail.
void Relabel(wxMenu* menu, int id, const char* label, const char* shortcut) {
    if (wxMenuItem* item = menu->FindItem(id)) {
        item->SetItemLabel(wxString::FromUTF8(label) + shortcut);
    }
}

}  // namespace

wxMenuBar* MakeAppMenuBar(const AppMenuLabels& labels) {
    // wx puts its own About and Preferences items into every bar's application menu and hides
    // them unless a menu of the bar holds the same ids; such a menu then loses both items to
    // the application menu and stays in the bar, empty. Without wx's two items the application
    // menu is the system's standard one, and About goes in at its top on its own. The ids are
    // read when a bar is made, so they are set before. (wx hides items of these ids in
    // submenus too; wxID_NONE is also the id of a titled menu's title, and the program has no
    // titled menus.)
    wxApp::s_macAboutMenuItemId = wxID_NONE;
    wxApp::s_macPreferencesMenuItemId = wxID_NONE;
    auto* bar = new wxMenuBar;
    wxMenu* app = bar->OSXGetAppleMenu();
    app->Insert(0, wxID_ABOUT, wxString::FromUTF8(labels.about));
    app->InsertSeparator(1);
    // wx labels the system's items through its own catalogue, which the program does not load.
    Relabel(app, wxID_OSX_SERVICES, labels.services, "");
    Relabel(app, wxID_OSX_HIDE, labels.hide, "\tCtrl+H");
    Relabel(app, wxID_OSX_HIDEOTHERS, labels.hideOthers, "\tAlt+Ctrl+H");
    Relabel(app, wxID_OSX_SHOWALL, labels.showAll, "");
    Relabel(app, wxID_EXIT, labels.quit, "\tCtrl+Q");
    return bar;
}

}  // namespace pivra
