#pragma once

#include <wx/dataview.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/app_record.h"
#include "views/added_facts.h"

namespace pivra {

class AppListModel;

// The main list: a virtual data view over the rows of ShownResults. The program sorts on its
// own, so the control's built-in sorting is never used.
class AppListCtrl : public wxDataViewCtrl {
  public:
    static constexpr std::array<int, 5> kColumnWidths = {290, 120, 100, 150, 110};
    // The added facts' columns, by AddedFact: verdict, Electron, Chromium, feed, connection,
    // update status, latest version, update source.
    static constexpr std::array<int, 8> kAddedColumnWidths = {160, 130, 140, 240,
                                                              160, 160, 120, 130};
    // The name column while added columns are on show: they stand right after it, so a row's
    // name and its facts are on screen together at the window's size.
    static constexpr int kNameWidthBesideFacts = 230;

    // `titles` are the list columns' titles by column number (ListColumnTitles).
    AppListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                const std::vector<std::string>& titles);

    // Shows the records of `shown` (ShownResults), which must stay alive and unchanged until
    // the next call; cells, red marking and icons are read from them as rows are drawn.
    void SetRows(const RecordList* shown);
    // Titles by column number; a column too narrow for its title grows to fit it.
    void SetColumnTitles(const std::vector<std::string>& titles);

    std::size_t RowCount() const;
    int64_t SelectedRow() const;  // -1 when none
    void SelectRow(int64_t row);
    void ScrollRowIntoView(int64_t row);
    int64_t RowAtPoint(const wxPoint& screenPoint) const;  // -1 below the last row

    // The added facts' columns (AddedListColumns), hidden until shown here, one flag per
    // column. They stand between the name and the type; while any is shown the name column
    // narrows and the list scrolls sideways.
    void ShowAddedColumns(const std::vector<bool>& shown);
    bool AddedColumnShown(std::size_t index) const;
    // Verdict words of the added columns in German or English.
    void SetGerman(bool german);

    // Widths the user gave columns, by column number (ColumnKey names them for the settings):
    // they replace the program's widths from now on.
    void SetUserWidths(const std::map<int, int>& widths);
    // The columns on show whose width differs from the one the program gave them, and the
    // user widths set before for the others.
    std::map<int, int> UserWidths() const;
    // "DisplayName", "Type", "Architecture", "CreatedOn", "FileSize", then the facts' keys.
    static std::string ColumnKey(int column);

    // For the window tests, by column number.
    std::string CellText(std::size_t row, int column) const;
    bool RowIsRed(std::size_t row) const;
    // Modified, broken or untrusted: drawn on the problem background with the marker.
    bool RowIsMarked(std::size_t row) const;
    std::string ColumnTitle(int column) const;
    int ColumnWidth(int column) const;
    // The place of the column from the left, counting hidden ones.
    int ColumnPosition(int column) const;
    // The width a column's title needs to be read whole.
    int TitleWidth(const std::string& title) const;

    // The problem rows' background and text colour; apart from the unsigned rows' red text
    // and from the plain rows in light and dark themes alike (5.7:1).
    static constexpr uint8_t kMarkedBackground[3] = {0xFF, 0xE0, 0xC0};
    static constexpr uint8_t kMarkedText[3] = {0x8A, 0x45, 0x00};

  private:
    wxDataViewColumn* Column(int column) const;
    // The program's width for a column in the current state, before any user width.
    int ProgramWidth(int column) const;
    void ApplyWidths();

    wxObjectDataPtr<AppListModel> model_;
    std::vector<wxDataViewColumn*> columns_;  // by column number
    std::vector<int> setWidths_;              // the width last given, by column number
    std::vector<int> titleWidths_;            // what each title needs, by column number
    std::map<int, int> userWidths_;
    bool factsShown_ = false;
    std::vector<std::string> shownPaths_;  // the path of each row, to find the selection again
};

}  // namespace pivra
