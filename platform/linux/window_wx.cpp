#include "platform/window_wx.h"

namespace pivra {

// GTK leaves moving windows to the window manager, which offers no per-window switch.
void SetImmovable(wxTopLevelWindow&) {}

}  // namespace pivra
