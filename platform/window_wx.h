#pragma once

class wxTopLevelWindow;

namespace pivra {

// Keeps the user from dragging the window around where the desktop allows it (macOS); the
// program still places it. Elsewhere nothing changes.
void SetImmovable(wxTopLevelWindow& window);

}  // namespace pivra
