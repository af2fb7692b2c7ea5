#pragma once

#include <string>

#include "views/details_text.h"

class wxWindow;

namespace pivra {

// Shows one app's details modally over `parent` until "Close" is pressed (click or Return);
// every other event is discarded meanwhile.
// With `checkBundle`, the Security tab ends in a "Signature check" line that a worker thread
// works out for that bundle while the window is open; closing the window cancels it.
void ShowDetailsWindow(wxWindow* parent, const DetailsText& details, const std::string& generalTab,
                       const std::string& securityTab, const std::string& checkBundle = {},
                       bool german = false);

// The window's name, so tests can find it among the top-level windows.
inline constexpr const char* kDetailsWindowName = "DetailsWindow";

}  // namespace pivra
