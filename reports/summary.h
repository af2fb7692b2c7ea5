#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "scanner/app_record.h"
#include "text/ui_text.h"
#include "views/added_facts.h"

namespace pivra {

// The figures of the summary window and the summary CSV, from one pass over ScanResults.
struct SummaryCounts {
    int64_t Total = 0, MacAppStore = 0, Unsigned = 0, Signed = 0, Sandboxed = 0, Microphone = 0,
            Camera = 0, Location = 0, CatalystIOS = 0, AppleScript = 0, Electron = 0,
            LaunchAgents = 0, IntelOnly = 0, SiliconOnly = 0, Universal = 0, Desktop = 0,
            MenuBar = 0, Background = 0, ExpiredCertificates = 0, ValidCertificates = 0;
};

// LaunchAgents stays 0 while the option is off. ExpiredCertificates counts records with the
// expired flag; ValidCertificates the signed records without it.
SummaryCounts CountSummary(const RecordList& scanResults, bool launchAgentsOn);

// count / total as a percentage with one decimal and a point whatever the locale
// ("33.3%"); "0%" when total is 0. The summary CSV's form.
std::string ShareText(int64_t count, int64_t total);

// The summary window's text: 18 lines with the option off, 17 with it on; no final break.
// Shares in the texts' language ("17.4%", German "17,4 %").
std::string BuildSummaryText(const SummaryCounts& c, const UiText& texts, bool launchAgentsOn);

// The lines of the added facts' views ("Signature Problems: 2 (0.6%)"), each only when some
// app has its fact (a verdict, an Electron version, an update feed); empty when none does.
// When not empty it starts with the break that ends the lines before, so the text without it
// stays exactly as it was. Where only some apps were checked the line before says so
// ("Signatures checked: 1,876 of 4,963 (stopped)") and the share is of the checked apps;
// `signatureCheckStopped` adds the "(stopped)". Where the Electron count includes apps whose
// stored IsElectronApp is 0, a last line says how many.
std::string BuildAddedSummaryText(const AddedFactCounts& c, bool german,
                                  bool signatureCheckStopped = false);



// The summary CSV: header and one line per metric, fixed English labels; the added facts'
// lines after the others, only where some app has their fact. False if the stream failed.
bool WriteSummaryCsv(std::ostream& out, const SummaryCounts& c, bool launchAgentsOn,
                     const AddedFactCounts& added = {});

}  // namespace pivra
