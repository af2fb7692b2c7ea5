#pragma once

#include <functional>
#include <string>

#include "scanner/signature_check.h"
#include "views/details_text.h"

class wxWindow;

namespace pivra {

// Shows one app's details modally over `parent` until "Close" is pressed (click or Return);
// every other event is discarded meanwhile.
// With `checkBundle`, the Security tab ends in a "Signature check" line: `known` when the
// verdict is known already, else a worker thread works it out for that bundle while the
// window is open (closing the window cancels it) and hands it to `learned` on the main thread.
void ShowDetailsWindow(wxWindow* parent, const DetailsText& details, const std::string& generalTab,
                       const std::string& securityTab, const std::string& checkBundle = {},
                       bool german = false, const SignatureVerdict* known = nullptr,
                       std::function<void(const SignatureVerdict&)> learned = {});

// The window's name, so tests can find it among the top-level windows.
inline constexpr const char* kDetailsWindowName = "DetailsWindow";

}  // namespace pivra
