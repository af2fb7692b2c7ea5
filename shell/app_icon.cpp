/*
 * Decodes the compiled-in PNG once and scales that one image to seven square sizes, from 16 to 256
 * pixels.
 */
#include "shell/app_icon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace pivra {

wxIconBundle AppIcons() {
    // The handler is added only if none is registered; wxImage then owns it.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream in(kAppIconPng, kAppIconPngSize);
    wxImage source;
    wxIconBundle icons;
    // An image that cannot be decoded gives an empty bundle.
    if (!source.LoadFile(in, wxBITMAP_TYPE_PNG)) return icons;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(source.Scale(size, size, wxIMAGE_QUALITY_HIGH)));
        icons.AddIcon(icon);
    }
    return icons;
}

}  // namespace pivra
