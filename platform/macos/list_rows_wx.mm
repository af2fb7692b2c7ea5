#include <wx/dataview.h>

#include "platform/list_rows_wx.h"

namespace pivra {

void SetUniformRowHeight(wxDataViewCtrl& list, int height) { list.SetRowHeight(height); }

}  // namespace pivra
