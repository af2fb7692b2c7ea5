/*
 * Scales layout points by 72/dpi: 12 at 96 dpi gives 9.
 */
#include "platform/fonts_wx.h"

namespace pivra {

double FontPointsForLayoutPoints(double layoutPoints, int dpi) {
    return layoutPoints * 72.0 / (dpi > 0 ? dpi : 96);
}

}  // namespace pivra
