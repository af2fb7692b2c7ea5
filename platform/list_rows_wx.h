#pragma once

class wxDataViewCtrl;

namespace pivra {

// Gives every row of the list the same height in pixels, where the toolkit does not do so
// through wxDataViewCtrl::SetRowHeight alone.
void SetUniformRowHeight(wxDataViewCtrl& list, int height);

}  // namespace pivra
