/*
 * Carries out the exports of a scan to CSV, JSON and HTML. Each exporter prepares its data and
 * hands RunExport a callback that writes the content; RunExport proposes a name, asks for the
 * path, has the file written and reports the outcome. The list CSV and the HTML report first sort
 * the scan by name and may be limited to the current view, whereas JSON and the summary cover the
 * whole scan. WindowListOptions derives the optional parts from the scan data, so the list formats
 * agree on them.
 */
#include "reports/export_routine.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "platform/host.h"
#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "reports/output_file.h"
#include "reports/summary.h"
#include "text/format.h"
#include "text/isolated_text.h"
#include "text/more_text.h"
#include "views/added_facts.h"
#include "views/sort.h"

namespace pivra {

const char* ExportFailureText(ExportKind kind) {
    return kind == ExportKind::SummaryCsv ? "Failed to create CSV file.\n"
                                          : "Unable to export the file!\n";
}

// Only the message gets this altered form of the path; the file itself is written under the path
// as chosen.
std::string ExportedText(const UiText& texts, const std::string& path) {
    // The path as the file manager shows it: controls in it made visible.
    return "Pivra" + texts[94] + "\n" + VisibleText(path, 4096) + "\n";
}

// `write` is called only after a path was chosen. `written`, if given, replaces the standard
// success message and runs only on success.
ExportOutcome RunExport(ExportKind kind, FilterView view, Dialogs& dialogs, const UiText& texts,
                        const std::function<bool(std::ostream&)>& write,
                        const std::function<void(const std::string& path)>& written) {
    const std::string name = ProposedFileName(kind, view, FileTimestamp());
    const std::string path = dialogs.ChooseSaveFile(DialogTitle(kind), name, TypePattern(kind));
    // An empty path means the dialog was dismissed; nothing is written and no message appears.
    if (path.empty()) return ExportOutcome::Cancelled;

    // Written beside the chosen file and renamed over it when complete: a failed export
    // leaves an earlier file of that name as it was.
    if (WriteOutputFile(path, write)) {
        // A result of WriteOutputFile that tests true stands for failure, so this branch is the
        // error case.
        dialogs.ShowMessage(MessageStyle::Error, texts[86], ExportFailureText(kind));
        return ExportOutcome::Failed;
    }
    if (written) {
        written(path);
    } else {
        dialogs.ShowMessage(MessageStyle::Plain, texts[93], ExportedText(texts, path));
    }
    return ExportOutcome::Written;
}

ExportOutcome ExportAppListCsv(ScanData& data, ViewState& state, Dialogs& dialogs,
                               const UiText& texts, const std::function<void()>& populateList) {
    // Sorting and refilling come before the dialog, so both have taken effect even when the user
    // cancels.
    SortByNameForExport(state, data.ScanResults);
    if (populateList) populateList();
    return RunExport(ExportKind::AppListCsv, state.CurrentFilter, dialogs, texts,
                     [&data](std::ostream& out) {
                         // An empty view exports the whole scan rather than a bare header.
                         const RecordList& rows =
                             data.ShownResults.empty() ? data.ScanResults : data.ShownResults;
                         return WriteAppListCsv(out, rows, WindowListOptions(data));
                     });
}

// Looks at the full scan, not at the shown rows, so a filtered export gets the same options as a
// complete one.
AppListOptions WindowListOptions(const ScanData& data) {
    AppListOptions options(data.ScanLaunchAgents.load());
    // One record with scanned components is enough; an empty scan gives false.
    options.components = std::any_of(data.ScanResults.begin(), data.ScanResults.end(),
                                     [](const AppRecord& r) { return r.Facts.ComponentsScanned; });
    options.signatureCheck = AddedFactHasData(AddedFact::SignatureCheck, data.ScanResults);
    // The window's "Check for Updates" ran: the same keys as pivra-scan --check-updates.
    options.updates = AddedFactHasData(AddedFact::UpdateStatus, data.ScanResults);
    return options;
}

std::string FileUrlForPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : path) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and index
        // outside kHex.
        const auto u = static_cast<unsigned char>(ch);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                           ch == '~' || ch == '/';
        if (plain) {
            url += ch;
        } else {
            url += '%';
            url += kHex[u >> 4];
            url += kHex[u & 0xF];
        }
    }
    return url;
}

ExportOutcome ExportHtmlReport(ScanData& data, ViewState& state, Dialogs& dialogs, Desktop& desktop,
                               const UiText& texts, HtmlReportFacts facts,
                               const std::function<void()>& populateList) {
    SortByNameForExport(state, data.ScanResults);
    if (populateList) populateList();
    const bool german = texts.german();
    facts.HostName = HostName();
    facts.ScanTime = FormatRecordDate(std::time(nullptr));
    facts.ScanExtendedFolders = data.ScanExtendedFolders;
    facts.options = WindowListOptions(data);
    // The folders this scan really walked, whatever the caller brought.
    if (!data.ScannedRoots.empty()) facts.Roots = data.ScannedRoots;
    facts.localNow = LocalNow();
    // An empty view falls back to the whole scan, as in the CSV export. The view name then stays
    // empty, so the report does not claim a filter.
    const bool whole = state.CurrentFilter == FilterView::All || data.ShownResults.empty();
    // `facts` comes by value and may bring a name along; clearing it keeps that from reaching a
    // report on the whole scan.
    facts.ViewName.clear();
    if (!whole) {
        for (std::size_t i = 0; i < kFilterByIndex.size(); ++i) {
            // Both arrays share the index: the position of the filter also gives the slot of its
            // text.
            if (kFilterByIndex[i] == state.CurrentFilter)
                facts.ViewName = texts[kFilterEntrySlots[i]];
        }
        // Runs after the loop, so for an added view its own title wins.
        if (IsAddedView(state.CurrentFilter)) {
            facts.ViewName = AddedViewTitle(state.CurrentFilter, german);
        }
    }
    // Both callbacks capture locals by reference, which holds because RunExport calls them before
    // it returns.
    return RunExport(
        ExportKind::HtmlReport, state.CurrentFilter, dialogs, texts,
        [&](std::ostream& out) {
            return WriteHtmlReport(out, whole ? data.ScanResults : data.ShownResults, facts, texts);
        },
        [&](const std::string& path) {
            const int button =
                dialogs.ShowAlert(texts[93], ExportedText(texts, path),
                                  {MoreTextFor(MoreText::kHtmlOk, german),
                                   MoreTextFor(MoreText::kHtmlOpenInBrowser, german)});
            // Buttons count from 0 in the order of the list above, so 1 is the one that opens the
            // browser.
            if (button == 1) desktop.OpenUrl(FileUrlForPath(path));
        });
}

// The view passed is a mere filler, as JSON names carry no view word. The records go out in their
// present order, without a sort.
ExportOutcome ExportAppListJson(const ScanData& data, Dialogs& dialogs, const UiText& texts) {
    return RunExport(ExportKind::AppListJson, FilterView::All, dialogs, texts,
                     [&data](std::ostream& out) {
                         return WriteAppListJson(out, data.ScanResults, WindowListOptions(data));
                     });
}

ExportOutcome ExportSummaryCsv(const ScanData& data, Dialogs& dialogs, const UiText& texts) {
    // Checked before the dialog opens, so the user is not asked for a file name in vain.
    if (data.ScanResults.empty()) {
        dialogs.ShowMessage(MessageStyle::Error, texts[86], "No data to export.\n");
        return ExportOutcome::Failed;
    }
    return RunExport(ExportKind::SummaryCsv, FilterView::All, dialogs, texts,
                     [&data](std::ostream& out) {
                         // Loaded once, so the counting and the writer work with the same value
                         // even if the setting changes meanwhile.
                         const bool launchAgents = data.ScanLaunchAgents.load();
                         return WriteSummaryCsv(out, CountSummary(data.ScanResults, launchAgents),
                                                launchAgents, CountAddedFacts(data.ScanResults));
                     });
}

}  // namespace pivra
