/*
 * Turns scanned records into what the list shows. The records first pass FilterIncludes for the
 * chosen view; the ones kept then get their cell texts, their row style and a count in the title.
 * The added columns, numbered from 5, rest on one lookup, AddedFactOfColumn, and the problem marks
 * on one weighting, ListSeverity, so the name cell, the added cell and the amber text agree. No
 * state is kept apart from the column table built on first use.
 */
#include "views/list_logic.h"

#include <vector>

#include "text/format.h"
#include "text/isolated_text.h"
#include "text/utf16.h"
#include "views/added_facts.h"

namespace pivra {

namespace {

constexpr int64_t kRecentWindowSeconds = 2'592'000;  // 30 days

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool IsRecent(const std::string& installDate, int64_t localNow) {
    if (installDate == "Unknown") return false;
    const int64_t when = ParseRecordDate(installDate);
    // -1 is the "does not fit the mask" answer, not a date.
    if (when == -1) return false;
    // Strict, so an entry exactly 2,592,000 seconds old is out and one a second younger is in. A
    // date later than localNow also counts as recent.
    return when > localNow - kRecentWindowSeconds;
}

}  // namespace

bool FilterIncludes(FilterView view, const AppRecord& r, int64_t localNow) {
    const AppFacts& f = r.Facts;
    switch (view) {
        case FilterView::All:
            return true;
        case FilterView::Unsigned: {
            // Lower-casing first makes "Not Signed" and "NOT SIGNED" match alike; both phrases are
            // needed, since neither contains the other.
            const std::string sig = LowerText(f.SignatureInfo);
            return Contains(sig, "not signed") || Contains(sig, "unsigned");
        }
        case FilterView::Sandboxed:
            return f.IsSandboxed != 0;
        case FilterView::Notarized:
            return f.IsNotarized != 0;
        case FilterView::AppStore:
            return f.IsFromMacAppStore != 0;
        case FilterView::Intel:
            return Contains(f.Architecture, "Intel");
        case FilterView::Silicon:
            return f.Architecture == "Apple Silicon";
        case FilterView::Catalyst:
            return IsAffirmative(f.IsCatalystOrIOSApp);
        case FilterView::AppleScript:
            return IsAffirmative(f.AppleScript);
        case FilterView::LowUsage:
            return f.LaunchCount < 5;
        case FilterView::RecentAdds:
            return IsRecent(f.InstallDate, localNow);
        case FilterView::CameraPerms:
            // Exactly 1 counts here, so a 2 is left out, unlike in the nonzero tests above.
            return f.uses_camera == 1;
        case FilterView::MicrophonePerms:
            return f.uses_microphone == 1;
        case FilterView::LocationPerms:
            return f.uses_location == 1;
        case FilterView::LaunchAgents:
            return f.LaunchAgent != 0;
        case FilterView::Electron:
            return IsElectronRecord(f);
        case FilterView::SignatureProblems:
        case FilterView::OutdatedElectron:
        case FilterView::InsecureFeeds:
        case FilterView::UpdatesAvailable:
            return AddedViewIncludes(view, r);
    }
    return false;
}

std::span<const AddedFact> AddedListColumns() {
    // Built once, on the first call, and unchanged after that, so the returned span stays valid
    // for later callers. The order is that of AddedFacts, which thereby fixes the column numbers.
    static const std::vector<AddedFact> columns = [] {
        std::vector<AddedFact> facts;
        for (const AddedFactInfo& info : AddedFacts()) {
            if (info.windowColumn) facts.push_back(info.fact);
        }
        return facts;
    }();
    return columns;
}

std::optional<AddedFact> AddedFactOfColumn(int64_t column) {
    const auto columns = AddedListColumns();
    // Both ends are checked before the subtraction; with five added columns, 5 to 9 pass and 10
    // gives nothing.
    if (column < kListColumnCount ||
        column >= kListColumnCount + static_cast<int64_t>(columns.size())) {
        return std::nullopt;
    }
    return columns[static_cast<std::size_t>(column - kListColumnCount)];
}

std::optional<FilterView> DropDownView(int64_t index, bool launchAgentsOn) {
    constexpr int64_t kAlways = 15;
    if (index < 0) return std::nullopt;
    if (index < kAlways) return kFilterByIndex[static_cast<std::size_t>(index)];
    if (launchAgentsOn && index == kAlways) return FilterView::LaunchAgents;
    // Closes the gap the optional entry leaves: index 16 with it on and 15 with it off both give
    // 0, the first added view. The returns above keep this from going below 0.
    const int64_t added = index - kAlways - (launchAgentsOn ? 1 : 0);
    if (added >= static_cast<int64_t>(kAddedViews.size())) return std::nullopt;
    return kAddedViews[static_cast<std::size_t>(added)];
}

bool IsUnsignedSignature(std::string_view signatureInfo) {
    const std::string sig = LowerText(signatureInfo);
    return sig == "not signed" || Contains(sig, "unsigned");
}

std::array<std::string, 5> RowCells(const AppRecord& r) {
    return {IsolatedAppLabel(r.DisplayName, r.Version), r.AppType, r.Facts.Architecture,
            r.Facts.InstallDate, ByteCountText(r.Facts.Size)};
}

RowStyle RowStyleOf(const AppRecord& r) {
    // The order of the tests is the ranking: a signature problem wins over red, and red over amber
    // text, because the first match returns.
    if (IsSignatureProblem(r)) return RowStyle::Problem;
    // A verdict says what the signature text only hints at ("Valid (ad hoc)", "Not signed"),
    // and says it in its own column: no alarm colour then.
    const auto verdict = RecordVerdict(r);
    // No verdict and NotChecked count alike: in both cases the signature text still decides about
    // red.
    const bool verdictKnown = verdict && *verdict != SignatureCheck::NotChecked;
    if (!verdictKnown && IsUnsignedSignature(r.Facts.SignatureInfo)) return RowStyle::Unsigned;
    if (HasProblemFact(r)) return RowStyle::Warning;
    return RowStyle::Plain;
}

namespace {

// The list's weight of a fact: an update on offer is worth a look, not an alarm, so it gets a
// quieter mark than the faults.
FactSeverity ListSeverity(AddedFact fact, const AppRecord& r) {
    // Tested before the general severity, so an offered update neither marks the cell nor colours
    // the row.
    if (fact == AddedFact::UpdateStatus && HasUpdateAvailable(r)) return FactSeverity::Notice;
    return AddedFactSeverity(fact, r);
}

}  // namespace

bool HasProblemFact(const AppRecord& r) {
    // Goes through all added facts, not just those with a column, so a problem the list has no
    // cell for still counts.
    for (const AddedFactInfo& info : AddedFacts()) {
        if (ListSeverity(info.fact, r) == FactSeverity::Problem) return true;
    }
    return false;
}

bool IsListProblemCell(const AppRecord& r, int64_t column) {
    const auto fact = AddedFactOfColumn(column);
    return fact && ListSeverity(*fact, r) == FactSeverity::Problem;
}

std::string ListCellText(const AppRecord& r, int64_t column, bool german) {
    static constexpr std::string_view kLeftToRight = "\u200E";
    std::string text;
    if (const auto fact = AddedFactOfColumn(column)) {
        text = AddedFactText(*fact, r, german);
        // An empty text leaves before any mark is added, so a cell without a value stays truly
        // empty.
        if (text.empty()) return text;
        // The feed's own words: isolated like a bundle's, the cell kept left to right.
        const bool fromBundle =
            *fact == AddedFact::UpdateFeedURL || *fact == AddedFact::LatestVersion ||
            *fact == AddedFact::ElectronVersion || *fact == AddedFact::ChromiumVersion;
        if (fromBundle) text = IsolatedText(text);
        // The mark does not rest on colour alone.
        if (ListSeverity(*fact, r) == FactSeverity::Problem) {
            // Put on after isolating, so the marker stands outside the bundle's text; the
            // left-to-right mark then goes in front of both.
            text = std::string(kProblemMarker) + text;
        }
        return fromBundle ? std::string(kLeftToRight) + text : text;
    }
    switch (column) {
        case 0:
            text = IsolatedAppLabel(r.DisplayName, r.Version);
            if (HasProblemFact(r)) text = std::string(kProblemMarker) + text;
            return std::string(kLeftToRight) + text;
        case 1:
            return r.AppType;
        case 2:
            return r.Facts.Architecture;
        case 3:
            return r.Facts.InstallDate;
        case 4:
            return ByteCountText(r.Facts.Size);
        default:
            return {};
    }
}

RecordList BuildShownResults(const RecordList& scanResults, FilterView view, int64_t localNow) {
    if (view == FilterView::All) return scanResults;
    RecordList shown;
    // A quarter is just a starting capacity; more matches make the vector grow.
    shown.reserve(scanResults.size() / 4);
    for (const AppRecord& r : scanResults) {
        if (FilterIncludes(view, r, localNow)) shown.push_back(r);
    }
    return shown;
}

std::string ListTitle(FilterView view, std::size_t shownCount, bool extendedFolders,
                      const UiText& texts) {
    const std::string count = std::to_string(shownCount);
    if (view == FilterView::All) {
        // The spaces around the count come with the table's texts: 57 gives "Pivra found and
        // scanned 57 user installed Apps".
        return "Pivra" + texts[38] + count + (extendedFolders ? " Apps" : texts[39]);
    }
    // The German table has no "filtered view" slot; its slot 41 carries the ending.
    if (texts.german()) return "Pivra \u2013 gefilterte Ansicht: " + count + texts[41];
    return "Pivra" + texts[40] + count + " App(s) displayed";
}

}  // namespace pivra
