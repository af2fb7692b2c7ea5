#pragma once

#include <wx/dataview.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/app_record.h"

namespace pivra {

class AppListModel;

// The main list: a virtual data view over the rows of ShownResults. The program sorts on its
// own, so the control's built-in sorting is never used.
class AppListCtrl : public wxDataViewCtrl {
public:
    static constexpr std::array<int, 5> kColumnWidths = {290, 120, 100, 150, 110};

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

    // For the window tests.
    std::string CellText(std::size_t row, int column) const;
    bool RowIsRed(std::size_t row) const;
    std::string ColumnTitle(int column) const;

private:
    wxObjectDataPtr<AppListModel> model_;
    std::vector<std::string> shownPaths_;  // the path of each row, to find the selection again
};

}  // namespace pivra
