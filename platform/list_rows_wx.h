#pragma once

class wxDataViewCtrl;

namespace pivra {

// Gives every row of the list the same height in pixels, where the toolkit does not do so
// through wxDataViewCtrl::SetRowHeight alone.
void SetUniformRowHeight(wxDataViewCtrl& list, int height);

// The list never scrolls sideways: no horizontal scroll bar, whatever the column widths.
void TurnOffHorizontalScrolling(wxDataViewCtrl& list);
// Sideways scrolling on (a scroll bar when the columns are wider than the list) or off.
void SetHorizontalScrolling(wxDataViewCtrl& list, bool on);

// Whether the toolkit draws the alternating row backgrounds of wxDV_ROW_LINES itself; where it
// does not (GTK's default theme ignores the hint), the list colours the rows on its own.
bool ToolkitDrawsAlternateRows();

}  // namespace pivra
