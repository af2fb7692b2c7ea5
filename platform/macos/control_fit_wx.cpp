/*
 * Reports that controls do not grow to fit text on macOS.
 */
#include "platform/control_fit_wx.h"

namespace pivra {

bool ControlsGrowToFitText() { return false; }

}  // namespace pivra
