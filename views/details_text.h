#pragma once

#include <optional>
#include <string>

#include "scanner/app_record.h"
#include "scanner/signature_check.h"
#include "text/ui_text.h"
#include "views/components_text.h"

namespace pivra {

// The texts of the details window for one record.
struct DetailsText {
    std::string title;     // "Details for " + name (version)
    std::string general;   // the fourteen General rows
    std::string security;  // seven Security & Privacy rows, eight with launch agents on
    // The Components tab (views/components_text.h); both empty, and no tab, when the record
    // was not scanned for components.
    std::string componentsTab;
    std::string components;
    // The tab as shown: the text above its list, and the list.
    std::string componentsSummary;
    ComponentsTable componentsTable;
};

// Rows are label + value joined by "\n\r". Flag rows use the yes/no words of `german`; the
// AppleScript and Catalyst/iOS rows show the word stored at scan time. `launchAgentsOn` is
// the launch-agent option at the moment the window opens.
DetailsText BuildDetailsText(const AppRecord& r, const UiText& texts, bool german,
                             bool launchAgentsOn);

// The Security tab's "Signature check: " line, the tab's first: "Checking…" until the verdict
// is there, then its text ("Modified: code (arm64, page 3)"), the reason in German too
// ("Verändert: Code (arm64, Seite 3)").
std::string SignatureCheckLine(const std::optional<SignatureVerdict>& verdict, bool german);

// The signature check's reason in the language: German puts each phrase the check writes into
// German; anything else stays as it is.
std::string VerdictDetailText(const std::string& detail, bool german);

// The Security tab as shown: the signature check's line first, then the rows.
std::string SecurityTabText(const std::string& rows, const std::string& checkLine);

// The line after it: "Designated requirement: " and the requirement, with the row break
// before it; empty when the code states none (unsigned, or unreadable).
std::string DesignatedRequirementLine(const std::string& requirement, bool german);

// The update check's rows of the General tab: status (with the reason when it failed),
// latest version and source. Empty parts are left out.
std::string UpdateLines(const AppRecord& r, bool german);

// The details window's button reads this in both languages.
inline constexpr const char* kDetailsCloseText = "Close";

}  // namespace pivra
