#pragma once

#include <array>
#include <cstdint>
#include <string>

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
// starts ascending; then sorts `scanResults`. The caller refreshes the titles and the list.
void ColumnClick(ViewState& state, RecordList& scanResults, int64_t column);

// The five column titles; the direction arrow always stands on the first.
std::array<std::string, 5> ColumnTitles(bool ascending, const UiText& texts);

}  // namespace pivra
