#include "reports/export_routine.h"

#include <string>

#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "reports/output_file.h"
#include "reports/summary.h"
#include "views/sort.h"

namespace pivra {

const char* ExportFailureText(ExportKind kind) {
    return kind == ExportKind::SummaryCsv ? "Failed to create CSV file.\n"
                                          : "Unable to export the file!\n";
}

ExportOutcome RunExport(ExportKind kind, FilterView view, Dialogs& dialogs, const UiText& texts,
                        const std::function<bool(std::ostream&)>& write) {
    const std::string name = ProposedFileName(kind, view, FileTimestamp());
    const std::string path = dialogs.ChooseSaveFile(DialogTitle(kind), name, TypePattern(kind));
    if (path.empty()) return ExportOutcome::Cancelled;

    // Written beside the chosen file and renamed over it when complete: a failed export
    // leaves an earlier file of that name as it was.
    if (WriteOutputFile(path, write)) {
        dialogs.ShowMessage(MessageStyle::Error, texts[86], ExportFailureText(kind));
        return ExportOutcome::Failed;
    }
    dialogs.ShowMessage(MessageStyle::Plain, texts[93], "Pivra" + texts[94] + "\n");
    return ExportOutcome::Written;
}

ExportOutcome ExportAppListCsv(ScanData& data, ViewState& state, Dialogs& dialogs,
                               const UiText& texts, const std::function<void()>& populateList) {
    SortResults(data.ScanResults, 0, state.SortAscending);
    if (populateList) populateList();
    return RunExport(ExportKind::AppListCsv, state.CurrentFilter, dialogs, texts,
                     [&data](std::ostream& out) {
                         // An empty view exports the whole scan rather than a bare header.
                         const RecordList& rows =
                             data.ShownResults.empty() ? data.ScanResults : data.ShownResults;
                         return WriteAppListCsv(out, rows, data.ScanLaunchAgents.load());
                     });
}

ExportOutcome ExportAppListJson(const ScanData& data, Dialogs& dialogs, const UiText& texts) {
    return RunExport(
        ExportKind::AppListJson, FilterView::All, dialogs, texts, [&data](std::ostream& out) {
            return WriteAppListJson(out, data.ScanResults, data.ScanLaunchAgents.load());
        });
}

ExportOutcome ExportSummaryCsv(const ScanData& data, Dialogs& dialogs, const UiText& texts) {
    if (data.ScanResults.empty()) {
        dialogs.ShowMessage(MessageStyle::Error, texts[86], "No data to export.\n");
        return ExportOutcome::Failed;
    }
    return RunExport(
        ExportKind::SummaryCsv, FilterView::All, dialogs, texts, [&data](std::ostream& out) {
            const bool launchAgents = data.ScanLaunchAgents.load();
            return WriteSummaryCsv(out, CountSummary(data.ScanResults, launchAgents), launchAgents);
        });
}

}  // namespace pivra
