#pragma once

class wxDataViewCtrl;
class wxMouseState;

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

// Whether a click made with these keys held asks for the context menu, as a right-click does:
// on the Mac a Control-click (a column title reports it as a plain click); nowhere else.
bool IsContextClick(const wxMouseState& state);

}  // namespace pivra
