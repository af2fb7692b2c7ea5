/*
 * Raises and repaints a window, lets events run for about 200 ms so the drawing reaches the
 * screen, then copies its pixels into a wxImage. The GTK and GDK functions are looked up at run
 * time, so nothing links against them, and if one is missing the result is an empty image. It
 * handles events while it waits, so handlers of the program may run during a capture.
 */
#pragma once

// A window as drawn, read back from the X server through GDK (GTK only; an empty image
// elsewhere). With PIVRA_SHOT=folder each capture is kept there as a PNG for a look.
#include <dlfcn.h>
#include <wx/image.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

namespace pivra::testing {

inline wxImage CaptureWindow(wxWindow* list, const std::string& name = "added") {
    wxGetTopLevelParent(list)->Raise();
    list->Refresh();
    list->Update();
    for (int i = 0; i < 10; ++i) {
        wxYield();
        wxMilliSleep(20);
    }
    using GetWindow = void* (*)(void*);
    using FromWindow = void* (*)(void*, int, int, int, int);
    using IntOf = int (*)(void*);
    using PixelsOf = unsigned char* (*)(void*);
    using Unref = void (*)(void*);
    const auto getWindow =
        reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    const auto fromWindow =
        reinterpret_cast<FromWindow>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
    const auto channels = reinterpret_cast<IntOf>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_n_channels"));
    const auto stride = reinterpret_cast<IntOf>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_rowstride"));
    const auto pixels = reinterpret_cast<PixelsOf>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_pixels"));
    const auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!getWindow || !fromWindow || !channels || !stride || !pixels || !unref) return {};
    // Null until GTK has realized the widget; the capture then ends with an empty image.
    void* gdkWindow = getWindow(list->GetHandle());
    const wxSize size = list->GetSize();
    void* pixbuf = gdkWindow ? fromWindow(gdkWindow, 0, 0, size.x, size.y) : nullptr;
    if (pixbuf == nullptr) return {};
    wxImage image(size.x, size.y);
    const int n = channels(pixbuf);
    for (int y = 0; y < size.y; ++y) {
        // Rows may be padded, so they are found by the stride and not by width times channels: 5
        // pixels of 3 channels take 15 bytes, yet with a stride of 16 row 2 starts at byte 32.
        const unsigned char* row = pixels(pixbuf) + static_cast<std::ptrdiff_t>(y) * stride(pixbuf);
        for (int x = 0; x < size.x; ++x) {
            image.SetRGB(x, y, row[x * n], row[x * n + 1], row[x * n + 2]);
        }
    }
    // The pixbuf belongs to the caller and is released after its last pixel is read.
    unref(pixbuf);
    // PIVRA_SHOT=folder keeps each capture for a look.
    if (const char* folder = std::getenv("PIVRA_SHOT")) {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
            wxImage::AddHandler(new wxPNGHandler);
        }
        // Counts through the whole process, so two captures of the same name get different files.
        static int shot = 0;
        image.SaveFile(wxString::FromUTF8(folder) + "/" + wxString::FromUTF8(name) + "-" +
                           std::to_string(++shot) + ".png",
                       wxBITMAP_TYPE_PNG);
    }
    return image;
}

}  // namespace pivra::testing
