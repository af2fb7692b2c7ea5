#pragma once

#include <functional>
#include <ostream>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "reports/export_naming.h"
#include "reports/html_report.h"
#include "scanner/scan_data.h"
#include "text/ui_text.h"
#include "views/view_state.h"

namespace pivra {

enum class ExportOutcome { Cancelled, Failed, Written };

// The completion message's text: "Pivra" + slot 94, then the path of the file written.
std::string ExportedText(const UiText& texts, const std::string& path);

// The message an export shows when its file cannot be created or written.
const char* ExportFailureText(ExportKind kind);

// The routine every export shares: timestamp, proposed name, save dialog (cancel: silent
// stop), `write` into a new file that replaces the one at exactly the chosen path when
// complete (OutputFile). Any failure on the way, writing and syncing included, shows the
// kind's failure message (Error, slot 86) and leaves an earlier file at the path as it was.
// Success shows "Pivra" + slot 94 and, on the next line, the file's path (ExportedText) under
// slot 93.
// `written`, when given, replaces the completion message and gets the path of the file.
ExportOutcome RunExport(ExportKind kind, FilterView view, Dialogs& dialogs, const UiText& texts,
                        const std::function<bool(std::ostream&)>& write,
                        const std::function<void(const std::string& path)>& written = nullptr);

// Re-sorts ScanResults by name in the current direction and rebuilds the list
// (`populateList`) before the dialog, then writes the shown rows, or every record when the
// view is empty.
ExportOutcome ExportAppListCsv(ScanData& data, ViewState& state, Dialogs& dialogs,
                               const UiText& texts, const std::function<void()>& populateList);

// The view shown as an HTML report, through the flow of the app-list CSV export (re-sort by
// name, rebuilt list, the shown rows or every record when the view is empty, the ".html"
// name with the view word). The completion message offers to open the file in the default
// browser; nothing opens unless the user presses that button. `facts` brings the roots and
// the version; the rest (the folders the scan used among them) is filled here.
ExportOutcome ExportHtmlReport(ScanData& data, ViewState& state, Dialogs& dialogs, Desktop& desktop,
                               const UiText& texts, HtmlReportFacts facts,
                               const std::function<void()>& populateList);

// The app-list options of the window's exports, as pivra-scan's for the same scan: the
// launch-agent option, the components keys when the scan looked inside the apps, the
// SignatureCheck key once signatures were checked, the update keys once updates were.
AppListOptions WindowListOptions(const ScanData& data);

// "file://" and the path with every byte outside the unreserved characters and "/"
// percent-encoded.
std::string FileUrlForPath(const std::string& path);

// Every record of ScanResults in list order, whatever the view.
ExportOutcome ExportAppListJson(const ScanData& data, Dialogs& dialogs, const UiText& texts);

// "No data to export." when there is no record (before any dialog); the counts are made
// afresh for the file.
ExportOutcome ExportSummaryCsv(const ScanData& data, Dialogs& dialogs, const UiText& texts);

}  // namespace pivra
