#pragma once

#include <wx/dataview.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/app_record.h"
#include "views/added_facts.h"

namespace pivra {

class AppListModel;

// A row's entry in the changes view's column: its changes in words; a removed app is greyed.
struct ListChange {
    std::string words;
    bool removed = false;
    bool security = false;
};
using ListChanges = std::unordered_map<std::string, ListChange>;  // by FullPath

// The main list: a virtual data view over the rows of ShownResults. The program sorts on its
// own, so the control's built-in sorting is never used.
class AppListCtrl : public wxDataViewCtrl {
  public:
    static constexpr std::array<int, 5> kColumnWidths = {290, 120, 100, 150, 110};
    // The added facts' columns, by AddedFact: verdict, Electron, Chromium, feed, connection,
    // update status, latest version, update source.
    static constexpr std::array<int, 8> kAddedColumnWidths = {190, 130, 150, 300,
                                                              170, 170, 130, 140};
    static constexpr int kChangeColumnWidth = 320;

    AppListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                const std::array<std::string, 5>& titles);

    // Shows the records of `shown` (ShownResults), which must stay alive and unchanged until
    // the next call; cells, red marking and icons are read from them as rows are drawn.
    void SetRows(const RecordList* shown);
    void SetColumnTitles(const std::array<std::string, 5>& titles);

    std::size_t RowCount() const;
    int64_t SelectedRow() const;  // -1 when none
    void SelectRow(int64_t row);
    void ScrollRowIntoView(int64_t row);
    int64_t RowAtPoint(const wxPoint& screenPoint) const;  // -1 below the last row

    // The added facts' columns (AddedListColumns) follow the five, hidden until shown here,
    // one flag per column. The list scrolls sideways while any is shown.
    void ShowAddedColumns(const std::vector<bool>& shown);
    bool AddedColumnShown(std::size_t index) const;
    // Titles and verdict words of the added columns in German or English.
    void SetGerman(bool german);

    // The column "Change" after the added ones, read from `changes` by path while it is
    // shown; null hides it. `changes` must stay alive until the next call.
    void ShowChanges(const ListChanges* changes, const std::string& title);
    // The column's number while it is shown; -1 otherwise.
    int ChangeColumn() const;
    // A removed app's row: greyed, shown with what the earlier scan knew.
    bool RowIsRemoved(std::size_t row) const;

    // For the window tests.
    std::string CellText(std::size_t row, int column) const;
    bool RowIsRed(std::size_t row) const;
    // Modified, broken or untrusted: drawn on the problem background with the marker.
    bool RowIsMarked(std::size_t row) const;
    std::string ColumnTitle(int column) const;

    // The problem rows' background and text colour; apart from the unsigned rows' red text
    // and from the plain rows in light and dark themes alike (5.7:1).
    static constexpr uint8_t kMarkedBackground[3] = {0xFF, 0xE0, 0xC0};
    static constexpr uint8_t kMarkedText[3] = {0x8A, 0x45, 0x00};

  private:
    wxDataViewColumn* ColumnFor(unsigned modelColumn) const;

    wxObjectDataPtr<AppListModel> model_;
    std::vector<std::string> shownPaths_;  // the path of each row, to find the selection again
    bool addedShown_ = false;
    bool changesShown_ = false;
};

}  // namespace pivra
