#pragma once

namespace pivra {

// The font point size for a size given in the window's layout points at a screen of `dpi`
// dots per inch. On macOS layout points are typographic points, so the size is kept as it is.
// Under GTK the layout is placed in pixels, so the size is converted to keep the text the same
// size relative to the layout as on a Mac.
double FontPointsForLayoutPoints(double layoutPoints, int dpi);

}  // namespace pivra
