#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scanner/app_record.h"
#include "text/ui_text.h"
#include "views/view_state.h"

namespace pivra {

// Reorders `results` by a list column (0 name, 1 type, 2 architecture, 3 stored install date,
// 4 size, then the added facts' columns, see AddedFactOfColumn). Texts compare unit by unit
// after lower-casing, added facts by their sort key; the sort is stable in both directions,
// so ties keep their current order. Any other column leaves the order.
void SortResults(RecordList& results, int64_t column, bool ascending);

// A click on column title `column`: the same column again flips the direction, another column
// starts ascending; then sorts `scanResults`. A sort by one of the five columns holds in every
// view; a sort by an added column belongs to the current view. The caller refreshes the
// titles and the list.
void ColumnClick(ViewState& state, RecordList& scanResults, int64_t column);

// After the view changed (or an added column was hidden): the order the view keeps, when it
// has one whose column is on show (`columnShown`), else the five columns' last order.
void SortForView(ViewState& state, RecordList& scanResults,
                 const std::function<bool(int64_t column)>& columnShown);

// A completed scan: by name, ascending, in every view.
void SortAfterScan(ViewState& state, RecordList& scanResults);

// The exports write by name in the current direction; the list shows that order afterwards.
void SortByNameForExport(ViewState& state, RecordList& scanResults);

// The five column titles and the added columns' titles (in English or German), the arrow
// " ▲" or " ▼" on the column the list is sorted by.
std::vector<std::string> ListColumnTitles(const ViewState& state, const UiText& texts,
                                          bool german);

}  // namespace pivra
