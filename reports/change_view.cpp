/*
 * Turns the flat change list of a scan comparison into what is shown: one row per path with its
 * words and flags, the records of removed apps, counts per kind and summary lines. GroupChanges
 * builds the AppChanges that ChangedRecords and ChangeSummaryLines read later; the summary gets
 * its numbers from CountChangeKinds. The language of the row words is fixed when they are grouped,
 * while the summary takes its own language argument. A second part holds the fixed English and
 * German texts in one switch.
 */
#include "reports/change_view.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "text/format.h"
#include "views/sort.h"

namespace pivra {

// Works in three passes whose order matters: fill the rows, sort and word each one, then fetch the
// removed apps from `before`. The last pass relies on the removed flags set by the first.
AppChanges GroupChanges(std::vector<ScanChange> changes, const RecordList& before,
                        int64_t sinceTime, bool german) {
    AppChanges result;
    result.sinceTime = sinceTime;
    result.german = german;
    for (const ScanChange& c : changes) {
        // operator[] creates the row at the first change of a path, so a row that exists holds at
        // least one change.
        RowChange& row = result.rows[c.FullPath];
        row.changes.push_back(c);
        row.removed = row.removed || c.Change == ChangeKind::Removed;
        row.security = row.security || IsSecurityChange(c);
    }
    for (auto& [path, row] : result.rows) {
        // Security changes come first, then the lower rank. The sort is stable, so changes that
        // tie keep the order of the comparison. The rank and the words below both depend on this
        // order.
        std::stable_sort(row.changes.begin(), row.changes.end(),
                         [](const ScanChange& a, const ScanChange& b) {
                             const bool sa = IsSecurityChange(a), sb = IsSecurityChange(b);
                             if (sa != sb) return sa;
                             return ChangeSeverityRank(a.Change) < ChangeSeverityRank(b.Change);
                         });
        // front() needs a non-empty list, which the first loop ensures by adding a change to each
        // row it creates.
        row.rank = ChangeSeverityRank(row.changes.front().Change);
        for (const ScanChange& c : row.changes) {
            if (!row.words.empty()) row.words += "; ";
            row.words += ChangeWords(c, german);
        }
    }
    for (const AppRecord& r : before) {
        const auto row = result.rows.find(r.Facts.FullPath);
        // Records of unchanged apps have no row, and rows of apps still present lack the removed
        // flag; both are passed over.
        if (row == result.rows.end() || !row->second.removed) continue;
        // A path listed twice in the earlier scan: its first record counts, as in the comparison.
        if (std::any_of(result.removed.begin(), result.removed.end(), [&](const AppRecord& k) {
                return k.Facts.FullPath == r.Facts.FullPath;
            })) {
            continue;
        }
        AppRecord removed = r;
        // Only the copy loses its icon; the caller's list stays as it was.
        removed.Facts.IconImage = nullptr;
        result.removed.push_back(std::move(removed));
    }
    // ChangedRecords appends this list as it stands, so the order set here is the one seen at the
    // end of the view.
    SortResults(result.removed, 0, true);
    // The rows hold copies of the changes, so the list can be moved out once the loops have read
    // it.
    result.changes = std::move(changes);
    return result;
}

RecordList ChangedRecords(const RecordList& scanResults, const AppChanges& changes) {
    RecordList shown;
    for (const AppRecord& r : scanResults) {
        // The lookup is by exact path. A path listed twice in the scan results is therefore shown
        // twice.
        if (changes.rows.contains(r.Facts.FullPath)) shown.push_back(r);
    }
    shown.insert(shown.end(), changes.removed.begin(), changes.removed.end());
    return shown;
}

std::vector<std::pair<ChangeKind, int64_t>> CountChangeKinds(
    const std::vector<ScanChange>& changes) {
    const auto kinds = ChangeKindsBySeverity();
    // The severity rank serves as index into the table, so counts[i] belongs to kinds[i]. Changes
    // with ranks 0, 3 and 3 give counts[0] = 1 and counts[3] = 2, hence two pairs in that order.
    std::vector<int64_t> counts(kinds.size(), 0);
    for (const ScanChange& c : changes) {
        const auto rank = static_cast<std::size_t>(ChangeSeverityRank(c.Change));
        // A negative rank becomes a huge std::size_t in the cast, so this one test drops ranks on
        // either side of the table.
        if (rank < counts.size()) ++counts[rank];
    }
    std::vector<std::pair<ChangeKind, int64_t>> result;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (counts[i] > 0) result.emplace_back(kinds[i].kind, counts[i]);
    }
    return result;
}

std::string ChangesSinceText(int64_t sinceTime) {
    return FormatRecordDate(static_cast<std::time_t>(sinceTime));
}

std::vector<std::string> ChangeSummaryLines(const AppChanges& changes, bool german) {
    std::vector<std::string> lines;
    lines.push_back((german ? "\u00c4nderungen seit " : "Changes since ") +
                    ChangesSinceText(changes.sinceTime));
    const auto counts = CountChangeKinds(changes.changes);
    // The loop below then adds nothing, and the result is exactly two lines.
    if (counts.empty()) lines.emplace_back(german ? "Keine \u00c4nderungen." : "No changes.");
    for (const auto& [kind, count] : counts) {
        lines.push_back(std::string(ChangeKindTitle(kind, german)) + ": " + std::to_string(count));
    }
    return lines;
}

}  // namespace pivra

namespace pivra {

const char* ChangeTextFor(ChangeText id, bool german) {
    switch (id) {
        case ChangeText::kViewTitle:
            return german ? "\u00c4nderungen seit dem letzten Scan" : "Changes Since Last Scan";
        case ChangeText::kColumnTitle: return german ? "\u00c4nderung" : "Change";
        case ChangeText::kCompareWith: return german ? "Vergleichen mit \u2026" : "Compare with\u2026";
        case ChangeText::kKeepScans:
            return german ? "Scans auf diesem Mac behalten" : "Keep Scans on This Mac";
        case ChangeText::kForgetScans:
            return german ? "Gespeicherte Scans vergessen" : "Forget Stored Scans";
        case ChangeText::kForgetQuestion:
            return german ? "Alle gespeicherten Scans vergessen?" : "Forget all stored scans?";
        case ChangeText::kForgetDetail:
            return german ? "Die fr\u00fcheren Scans werden von diesem Mac gel\u00f6scht. Der "
                            "n\u00e4chste Scan kann dann keine \u00c4nderungen zeigen."
                          : "The earlier scans are deleted from this Mac. The next scan then "
                            "has nothing to show changes against.";
        case ChangeText::kForgotten:
            return german ? "Gespeicherte Scans vergessen." : "Stored scans forgotten.";
        case ChangeText::kNotStored:
            return german ? "Dieser Scan wurde nicht gespeichert: "
                          : "This scan was not stored: ";
        case ChangeText::kCompareTitle:
            return german ? "Mit einem fr\u00fcheren Scan vergleichen"
                          : "Compare with an Earlier Scan";
        case ChangeText::kCannotCompare:
            return german ? "Vergleich nicht m\u00f6glich" : "Cannot Compare";
        case ChangeText::kNotAnAppList:
            return german ? "Die Datei ist keine lesbare App-Liste von Pivra (ein gespeicherter "
                            "Scan, der JSON-Export oder pivra-scan --json)."
                          : "The file is not a readable Pivra app list (a stored scan, the JSON "
                            "export or pivra-scan --json).";
        case ChangeText::kRootsTitle:
            return german ? "Keine App ist dort, wo die Datei sie nennt"
                          : "No App Is Where the File Says";
        case ChangeText::kRootsQuestion:
            // Nothing is filled in here: {old} and {new} come back as literal text, and both
            // languages must carry the same two markers.
            return german ? "Die Apps der Datei lagen unter {old}. Sollen sie verglichen werden, "
                            "als l\u00e4gen sie unter {new}?"
                          : "The file's apps were under {old}. Compare them as if they were "
                            "under {new}?";
        case ChangeText::kNoChanges:
            return german ? "Keine \u00c4nderungen seit dem letzten Scan."
                          : "No changes since the last scan.";
        case ChangeText::kChangesFound:
            return german ? "\u00c4nderungen seit dem letzten Scan: "
                          : "Changes since the last scan: ";
        case ChangeText::kDetailsHeading:
            return german ? "\u00c4nderungen seit " : "Changes since ";
        case ChangeText::kRemovedNote:
            return german ? "Diese App ist nicht mehr da; gezeigt wird, was der fr\u00fchere Scan "
                            "wusste."
                          : "This app is gone; shown is what the earlier scan knew.";
        case ChangeText::kStoredUnreadable:
            return german ? "Ein gespeicherter Scan ist unlesbar und wurde \u00fcbergangen: "
                          : "A stored scan could not be read and was passed over: ";
    }
    // Reached only for a value without a case. As there is no default label, a compiler can warn
    // when a new enumerator is left out.
    return "";
}

}  // namespace pivra
