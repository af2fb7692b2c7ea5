#pragma once

#include <functional>
#include <memory>

#include "platform/dialogs.h"

class wxWindow;

namespace pivra {

// Modal dialogs through wxWidgets (native on each platform). `parent` returns the window to
// centre them over (may return null).
std::unique_ptr<Dialogs> MakeWxDialogs(std::function<wxWindow*()> parent);

}  // namespace pivra
