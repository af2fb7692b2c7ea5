/*
 * On Linux, controls grow to fit their text.
 */
#include "platform/control_fit_wx.h"

namespace pivra {

bool ControlsGrowToFitText() { return true; }

}  // namespace pivra
