/*
 * Builds the texts a save dialog needs: a proposed file name with timestamp and view word, a title
 * and a file type filter. The timestamp functions read the locale at each call, choose month-first
 * or day-first order from it, and format the current time in that pattern. ProposedFileName takes
 * the finished timestamp as an argument, so it reads no clock and gives the same name for the same
 * input.
 */
#include "reports/export_naming.h"

#include <array>

#include "platform/locale.h"
#include "text/format.h"

namespace pivra {

// The comparison is exact and case-sensitive, so "en_us" and "en_US_POSIX" count as day first.
bool IsMonthFirstLocale(std::string_view localeId) {
    return localeId == "en_US" || localeId == "en_CA";
}

std::string FileTimestampPattern(bool monthFirst) {
    return monthFirst ? "MMddyyyy_HHmmss" : "ddMMyyyy_HHmmss";
}

// The hour is on the 24-hour clock although a day-period marker follows it.
std::string TitleTimestampPattern(bool monthFirst) {
    return monthFirst ? "MM-dd-yyyy HH:mm a" : "dd-MM-yyyy HH:mm a";
}

std::string FileTimestamp() {
    return NowText(FileTimestampPattern(IsMonthFirstLocale(CurrentLocaleIdentifier())));
}

std::string TitleTimestamp() {
    return NowText(TitleTimestampPattern(IsMonthFirstLocale(CurrentLocaleIdentifier())));
}

const char* ViewWord(FilterView view) {
    // The order must match the FilterView values counted from All, since the position is the only
    // link between them.
    static constexpr std::array<const char*, 16> kWords = {
        "All",        "Unsigned",    "Sandboxed",       "Notarized",     "AppStore",
        "Intel",      "Silicon",     "Catalyst",        "AppleScript",   "LowUsage",
        "RecentAdds", "CameraPerms", "MicrophonePerms", "LocationPerms", "LaunchAgents",
        "Electron"};
    // These views are named one by one and return before the table is consulted.
    switch (view) {
        case FilterView::SignatureProblems:
            return "SignatureProblems";
        case FilterView::OutdatedElectron:
            return "OutdatedElectron";
        case FilterView::InsecureFeeds:
            return "InsecureFeeds";
        case FilterView::UpdatesAvailable:
            return "UpdatesAvailable";
        case FilterView::Changes:
            return "Changes";
        default:
            break;
    }
    const int index = static_cast<int>(view) - static_cast<int>(FilterView::All);
    // Guards both ends: a view numbered just below All gives index -1, and one past the table
    // gives 16 or more.
    if (index < 0 || index >= static_cast<int>(kWords.size())) return "";
    return kWords[static_cast<std::size_t>(index)];
}

// A view without a word leaves two underscores in a row, as in "Pivra_App_Scanner_Report__" plus
// the timestamp.
std::string ProposedFileName(ExportKind kind, FilterView view, std::string_view timestamp) {
    const std::string ts(timestamp);
    switch (kind) {
        case ExportKind::SummaryCsv:
            return "Pivra_Scan_Summary_" + ts + ".csv";
        case ExportKind::AppListCsv:
            return "Pivra_App_Scanner_Report_" + std::string(ViewWord(view)) + "_" + ts + ".csv";
        case ExportKind::AppListJson:
            return "Pivra_App_Scanner_Report_" + ts + ".json";
        case ExportKind::HtmlReport:
            return "Pivra_App_Scanner_Report_" + std::string(ViewWord(view)) + "_" + ts + ".html";
    }
    return {};
}

const char* DialogTitle(ExportKind kind) {
    switch (kind) {
        case ExportKind::SummaryCsv:
            return "Save Summary CSV";
        case ExportKind::AppListCsv:
            return "Save App Scan CSV";
        case ExportKind::AppListJson:
            return "Save App Scan JSON";
        case ExportKind::HtmlReport:
            return "Save HTML Report";
    }
    return "";
}

const char* TypePattern(ExportKind kind) {
    switch (kind) {
        case ExportKind::AppListJson:
            return "JSON|*.json";
        case ExportKind::HtmlReport:
            return "HTML Files (*.html)|*.html";
        // Both CSV kinds share this pattern.
        default:
            return "CSV Files (*.csv)|*.csv";
    }
}

}  // namespace pivra
