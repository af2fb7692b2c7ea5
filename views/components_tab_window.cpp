/*
 * Lays out one notebook page from a ready-made summary string and a ComponentsTable; it formats
 * nothing itself apart from converting UTF-8 to wxString. An empty table gives one tall text box,
 * while rows add a list and a detail box beneath it. Selecting a list row runs a handler that
 * rewrites the detail box from its own copy of the table.
 */
#include "views/components_tab_window.h"

#include <wx/control.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace pivra {

namespace {

wxString Wx(const std::string& s) {
    return wxString::FromUTF8(s.data(), s.size());
}

}  // namespace

wxTextCtrl* AddComponentsTab(wxNotebook* book, const std::string& title, const std::string& summary,
                             const ComponentsTable& table) {
    // The controls below are created as children of this panel, so wxWidgets destroys them with it
    // and nothing here deletes them.
    auto* page = new wxPanel(book);
    // Together as large as the General text, the longest tab.
    const int textHeight = table.rows.empty() ? 440 : 140;
    auto* view =
        new wxTextCtrl(page, wxID_ANY, Wx(summary), wxPoint(20, 20), wxSize(440, textHeight),
                       wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, kComponentsTextName);
    view->SetInsertionPoint(0);
    view->ShowPosition(0);
    if (!table.rows.empty()) {
        // Below the list, the chosen component's identifier and path in full, so neither
        // needs the list scrolled sideways to be read.
        constexpr int kDetailHeight = 44;
        const int listTop = 20 + textHeight + 10;
        // Fills what the text leaves of the 440 high area: with textHeight 140 the list starts at
        // 170 and is 240 high, and the detail box runs from 416 to 460, where the lone text box
        // would also end.
        const int listHeight = 440 - textHeight - 10 - kDetailHeight - 6;
        auto* list = new wxListCtrl(page, wxID_ANY, wxPoint(20, listTop), wxSize(440, listHeight),
                                    wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES,
                                    wxDefaultValidator, kComponentsListName);
        auto* detail = new wxTextCtrl(
            page, wxID_ANY, wxEmptyString, wxPoint(20, listTop + listHeight + 6),
            wxSize(440, kDetailHeight), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP,
            wxDefaultValidator, kComponentsDetailName);
        // Captures the table by value because the handler runs long after the caller's reference
        // may be gone. Columns 3 and 4 are the identifier and the path.
        auto show = [detail, table](long row) {
            if (row < 0 || static_cast<std::size_t>(row) >= table.rows.size()) return;
            const auto& cells = table.rows[static_cast<std::size_t>(row)];
            detail->SetValue(Wx(table.titles[3] + ": " + cells[3] + "\n" + table.titles[4] + ": " +
                                cells[4]));
        };
        list->Bind(wxEVT_LIST_ITEM_SELECTED,
                   [show](wxListEvent& event) { show(event.GetIndex()); });
        for (std::size_t c = 0; c < table.titles.size(); ++c) {
            list->AppendColumn(Wx(table.titles[c]));
        }
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const long item = list->InsertItem(static_cast<long>(r), Wx(table.rows[r][0]));
            for (std::size_t c = 1; c < table.rows[r].size(); ++c) {
                list->SetItem(item, static_cast<int>(c), Wx(table.rows[r][c]));
            }
        }
        // Nothing cut: each column takes the wider of its title and its widest cell.
        for (int c = 0; c < list->GetColumnCount(); ++c) {
            list->SetColumnWidth(c, wxLIST_AUTOSIZE);
            // Read before the header sizing below overwrites the width, otherwise max would have
            // only the title's width to compare.
            const int cells = list->GetColumnWidth(c);
            list->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
            list->SetColumnWidth(c, std::max(cells, list->GetColumnWidth(c)));
        }
        // Fills the detail box at once, since no selection event has come yet; row 0 exists in
        // this branch.
        show(0);
    }
    book->AddPage(page, wxControl::EscapeMnemonics(Wx(title)));
    return view;
}

}  // namespace pivra
