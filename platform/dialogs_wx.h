#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dialogs.h"

class wxWindow;

namespace pivra {

// Modal dialogs through wxWidgets (native on each platform). `parent` returns the window to
// centre them over (may return null). Yes/no questions label their buttons `yes` and `no`:
// the toolkit's own words come from a catalogue the program does not load.
std::unique_ptr<Dialogs> MakeWxDialogs(std::function<wxWindow*()> parent, std::string yes,
                                       std::string no);

}  // namespace pivra
