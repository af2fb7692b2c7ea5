#pragma once

#include <string>

#include "platform/dialogs.h"
#include "scanner/scan_data.h"
#include "text/ui_text.h"

class wxWindow;

namespace pivra {

inline constexpr const char* kSummaryWindowName = "SummaryWindow";

// The summary window, modal over `parent` until Close; it prints and exports the figures.
// `signatureCheckStopped`: the last signature check was stopped, so its figures say so.
void ShowSummaryWindow(wxWindow* parent, const ScanData& data, Dialogs& dialogs,
                       const UiText& texts, bool signatureCheckStopped = false);

}  // namespace pivra
