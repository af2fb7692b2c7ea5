#include <dlfcn.h>
#include <wx/dataview.h>

#include "platform/list_rows_wx.h"

namespace pivra {

void SetUniformRowHeight(wxDataViewCtrl& list, int height) {
    list.SetRowHeight(height);
    // GTK sizes rows from their cell renderers: fix each renderer's height. The function is
    // looked up at run time so that building needs no GTK headers.
    using SetFixedSize = void (*)(void*, int, int);
    static const auto setFixedSize = reinterpret_cast<SetFixedSize>(
        dlsym(RTLD_DEFAULT, "gtk_cell_renderer_set_fixed_size"));
    if (setFixedSize == nullptr) return;
    for (unsigned i = 0; i < list.GetColumnCount(); ++i) {
        wxDataViewRenderer* renderer = list.GetColumn(i)->GetRenderer();
        if (renderer != nullptr && renderer->GetGtkHandle() != nullptr) {
            setFixedSize(renderer->GetGtkHandle(), -1, height);
        }
    }
}

}  // namespace pivra
