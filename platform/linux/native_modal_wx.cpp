#include <dlfcn.h>
#include <wx/dialog.h>
#include <wx/menu.h>

#include "platform/native_modal_wx.h"

namespace pivra {

namespace {

// GTK functions are looked up at run time so that building needs no GTK headers.
template <typename Function>
Function GtkFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

struct GList {
    void* data;
    GList* next;
    GList* prev;
};

constexpr int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT: the window was closed

void Respond(void* dialog) {
    static const auto respond = GtkFunction<void (*)(void*, int)>("gtk_dialog_response");
    if (respond != nullptr) respond(dialog, kResponseDeleteEvent);
}

}  // namespace

bool CloseForeignModalDialog() {
    static const auto toplevels = GtkFunction<GList* (*)()>("gtk_window_list_toplevels");
    static const auto dialogType = GtkFunction<unsigned long (*)()>("gtk_dialog_get_type");
    static const auto isA =
        GtkFunction<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    static const auto visible = GtkFunction<int (*)(void*)>("gtk_widget_get_visible");
    static const auto modal = GtkFunction<int (*)(void*)>("gtk_window_get_modal");
    static const auto freeList = GtkFunction<void (*)(GList*)>("g_list_free");
    if (!toplevels || !dialogType || !isA || !visible || !modal || !freeList) return false;
    GList* windows = toplevels();
    void* found = nullptr;
    // The list runs from the oldest window; the newest modal dialog is the innermost.
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (isA(w->data, dialogType()) && visible(w->data) && modal(w->data)) found = w->data;
    }
    freeList(windows);
    if (found == nullptr) return false;
    // Answered once; it stays visible until its loop has ended.
    static void* answered = nullptr;
    if (found != answered) Respond(found);
    answered = found;
    return true;
}

void CloseNativeDialog(wxDialog& dialog) {
    if (dialog.GetHandle() != nullptr) Respond(dialog.GetHandle());
}

void DismissPopupMenu(wxMenu& menu) {
    static const auto popdown = GtkFunction<void (*)(void*)>("gtk_menu_popdown");
    if (popdown != nullptr && menu.m_menu != nullptr) popdown(menu.m_menu);
}

}  // namespace pivra
