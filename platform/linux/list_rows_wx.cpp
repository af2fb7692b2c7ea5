#include <dlfcn.h>
#include <wx/dataview.h>
#include <wx/mousestate.h>

#include "platform/list_rows_wx.h"

namespace pivra {

namespace {

// GTK functions are looked up at run time so that building needs no GTK headers.
template <typename Function>
Function GtkFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void SetUniformRowHeight(wxDataViewCtrl& list, int height) {
    list.SetRowHeight(height);
    // GTK sizes rows from their cell renderers: fix each renderer's height.
    using SetFixedSize = void (*)(void*, int, int);
    static const auto setFixedSize = GtkFunction<SetFixedSize>("gtk_cell_renderer_set_fixed_size");
    if (setFixedSize == nullptr) return;
    for (unsigned i = 0; i < list.GetColumnCount(); ++i) {
        wxDataViewRenderer* renderer = list.GetColumn(i)->GetRenderer();
        if (renderer != nullptr && renderer->GetGtkHandle() != nullptr) {
            setFixedSize(renderer->GetGtkHandle(), -1, height);
        }
    }
}

void TurnOffHorizontalScrolling(wxDataViewCtrl& list) {
    SetHorizontalScrolling(list, false);
}

void SetHorizontalScrolling(wxDataViewCtrl& list, bool on) {
    // The control's own widget is the GtkScrolledWindow around the tree view.
    using SetPolicy = void (*)(void*, int, int);
    static const auto setPolicy = GtkFunction<SetPolicy>("gtk_scrolled_window_set_policy");
    constexpr int kAutomatic = 1;  // GTK_POLICY_AUTOMATIC
    constexpr int kNever = 2;      // GTK_POLICY_NEVER
    if (setPolicy != nullptr && list.GetHandle() != nullptr) {
        setPolicy(list.GetHandle(), on ? kAutomatic : kNever, kAutomatic);
    }
}

bool ToolkitDrawsAlternateRows() {
    return false;
}

bool IsContextClick(const wxMouseState&) {
    return false;
}

}  // namespace pivra
