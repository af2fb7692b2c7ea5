#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "reports/scan_changes.h"
#include "scanner/app_record.h"

// The changes of a scan against an earlier one as the window and the report show them: a row
// per app that changed, removed apps as rows of their own, words per row, lines per kind.
namespace pivra {

// What one app's row says.
struct RowChange {
    std::string words;   // its changes in words, most severe first, joined by "; "
    bool removed = false;
    bool security = false;  // one of its changes is a security change
    int rank = 0;           // ChangeSeverityRank of its most severe change
    std::vector<ScanChange> changes;  // most severe first
};

struct AppChanges {
    std::vector<ScanChange> changes;             // as CompareScans sorted them
    std::unordered_map<std::string, RowChange> rows;  // by FullPath
    RecordList removed;    // the removed apps as the earlier scan knew them, by name
    int64_t sinceTime = 0;  // when the earlier scan was made, seconds since 1970
    bool german = false;    // the language of the words
};

// Groups a comparison by app. `before` is the earlier scan's list: removed apps come from it.
AppChanges GroupChanges(std::vector<ScanChange> changes, const RecordList& before,
                        int64_t sinceTime, bool german);

// The changes view: the apps of `scanResults` that changed, in list order, then the removed.
RecordList ChangedRecords(const RecordList& scanResults, const AppChanges& changes);

// How many changes of each kind occurred, most severe first; kinds that did not occur are left
// out.
std::vector<std::pair<ChangeKind, int64_t>> CountChangeKinds(const std::vector<ScanChange>& changes);

// "Changes since 2026-12-18 09:26:00" / "Änderungen seit …", then one line per kind that
// occurred ("Signer changed: 2"); "No changes." when none.
std::vector<std::string> ChangeSummaryLines(const AppChanges& changes, bool german);

// The local date text of the earlier scan, as records show dates.
std::string ChangesSinceText(int64_t sinceTime);

}  // namespace pivra

namespace pivra {

// The window's own words about stored scans and changes, in both languages.
enum class ChangeText {
    kViewTitle,        // "Changes Since Last Scan"
    kColumnTitle,      // "Change"
    kCompareWith,      // "Compare with…"
    kKeepScans,        // "Keep Scans on This Mac"
    kForgetScans,      // "Forget Stored Scans"
    kForgetQuestion,   // "Forget all stored scans?"
    kForgetDetail,     // what forgetting does
    kForgotten,        // status line after forgetting
    kNotStored,        // "This scan was not stored: " + reason
    kCompareTitle,     // the open dialog's title
    kCannotCompare,    // message title
    kNotAnAppList,     // message text before the detail
    kRootsTitle,       // no path matched: the question's title
    kRootsQuestion,    // "... under OLD ... under NEW?" with {old} and {new}
    kNoChanges,        // status line when nothing changed
    kChangesFound,     // status line: "Changes since the last scan: " + count
    kDetailsHeading,   // "Changes since " (the date follows)
    kRemovedNote,      // details of a removed app: it is no longer there
    kStoredUnreadable, // status line: a stored scan was skipped, its name and why follow
};
const char* ChangeTextFor(ChangeText id, bool german);

}  // namespace pivra
