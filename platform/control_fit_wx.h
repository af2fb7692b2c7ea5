#pragma once

namespace pivra {

// Whether a control whose text does not fit the fixed layout grows to the size the toolkit
// needs for it (GTK, whose themes pad controls more than the layout allows) rather than keep
// its rectangle and step its font down (macOS, where the layout was measured).
bool ControlsGrowToFitText();

}  // namespace pivra
