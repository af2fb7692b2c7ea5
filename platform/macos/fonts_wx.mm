#include "platform/fonts_wx.h"

namespace pivra {

double FontPointsForLayoutPoints(double layoutPoints, int) { return layoutPoints; }

}  // namespace pivra
