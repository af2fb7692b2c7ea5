/*
 * Orders the list by a column and remembers which order each view should show. SortResults
 * computes one key per record, stably sorts a list of indices by those keys and then moves the
 * records into place. The other functions choose column and direction and record them in
 * ViewState: SortedColumn and SortAscending describe the order the list is in now, StandardSort
 * the last order by one of the five columns, and AddedSorts an added column's order for each view.
 * ListColumnTitles reads the current pair to place the arrow.
 */
#include "views/sort.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "text/name_order.h"
#include "text/utf16.h"
#include "updates/version_compare.h"
#include "views/added_facts.h"
#include "views/list_logic.h"

namespace pivra {

namespace {

// Returns a reference into the record, so no text is copied. SortResults comes here only for
// columns 1 to 3, which makes the default case the install date.
const std::string& TextKey(const AppRecord& r, int64_t column) {
    switch (column) {
        case 0:
            return r.DisplayName;
        case 1:
            return r.AppType;
        case 2:
            return r.Architecture;
        default:
            return r.InstallDate;
    }
}

// Applies `order` (new position -> old index) to `results` in place, cycle by cycle, so no
// second list of records is built.
void Permute(RecordList& results, std::vector<std::size_t>& order) {
    // Example: order {2, 0, 1} on A, B, C. A is held, C moves to 0, B to 2, and A goes into the
    // gap at 1, giving C, A, B. Each filled place gets its own index in order, so later starts
    // skip it.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        AppRecord held = std::move(results[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            results[at] = std::move(results[from]);
            order[at] = at;
            at = from;
        }
        results[at] = std::move(held);
        order[at] = at;
    }
}

}  // namespace

void SortResults(RecordList& results, int64_t column, bool ascending) {
    const std::optional<AddedFact> fact = AddedFactOfColumn(column);
    // From column 5 on, a column counts only if it maps to an added fact. Lists of fewer than two
    // records need no work.
    if (column < 0 || (column > 4 && !fact) || results.size() < 2) return;
    std::vector<std::size_t> order(results.size());
    std::iota(order.begin(), order.end(), std::size_t{0});

    // Equal keys keep their order in either direction: descending is the reversed comparison,
    // never a reversed list.
    if (fact && AddedFactFor(*fact).isVersion) {
        // One version order everywhere: the update check's ("2.0b3" before "2.0", "1.2"
        // before "1.10"). No value sorts first.
        std::vector<std::string> versions;
        versions.reserve(results.size());
        for (const AppRecord& r : results) versions.push_back(AddedFactText(*fact, r, false));
        auto less = [&](std::size_t a, std::size_t b) {
            if (versions[a].empty() || versions[b].empty()) {
                // Two empty versions must compare as equal, so this is true only when a alone is
                // empty. stable_sort needs a strict order.
                return versions[a].empty() && !versions[b].empty();
            }
            return CompareVersions(versions[a], versions[b]) < 0;
        };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // Descending swaps the arguments. Negating less(a, b) would make equal keys each come
            // before the other, which stable_sort does not allow.
            return ascending ? less(a, b) : less(b, a);
        });
    } else if (fact) {
        // The fact's own key: verdicts by severity, texts case-folded.
        std::vector<std::string> keys;
        keys.reserve(results.size());
        for (const AppRecord& r : results) keys.push_back(AddedFactSortKey(*fact, r));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    } else if (column == 0) {
        // Names as the Finder orders them, in either language.
        std::vector<std::u32string> keys;
        keys.reserve(results.size());
        for (const AppRecord& r : results) keys.push_back(NameSortKey(r.DisplayName));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    } else if (column == 4) {
        std::vector<int64_t> sizes;
        sizes.reserve(results.size());
        for (const AppRecord& r : results) sizes.push_back(r.Size);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? sizes[a] < sizes[b] : sizes[b] < sizes[a];
        });
    } else {
        // Lower-cased UTF-16 keys, made once: comparing them as plain code-unit sequences is
        // the folded comparison.
        std::vector<std::u16string> keys;
        keys.reserve(results.size());
        for (const AppRecord& r : results) keys.push_back(LowerUnits(ToUtf16(TextKey(r, column))));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    }
    // The keys are looked up by old index, so the records may move only once the sorting is over.
    Permute(results, order);
}

void ColumnClick(ViewState& state, RecordList& scanResults, int64_t column) {
    // Must read LastSortColumn before the next line overwrites it. Clicks on 1, 1, 4 give
    // ascending, descending, ascending.
    state.SortAscending = column != state.LastSortColumn || !state.SortAscending;
    state.LastSortColumn = column;
    SortResults(scanResults, column, state.SortAscending);
    const ListSort sort{column, state.SortAscending};
    if (column >= 0 && column < kListColumnCount) {
        state.StandardSort = sort;
        // Drops only the current view's added sort, so that SortForView does not bring it back
        // over this click. Other views keep theirs.
        state.AddedSorts.erase(state.CurrentFilter);
        state.SortedColumn = column;
    } else if (AddedFactOfColumn(column)) {
        // StandardSort stays as it is, because the other views and a later hiding of this column
        // fall back on it.
        state.AddedSorts[state.CurrentFilter] = sort;
        state.SortedColumn = column;
    }
}

void SortForView(ViewState& state, RecordList& scanResults,
                 const std::function<bool(int64_t column)>& columnShown) {
    const auto kept = state.AddedSorts.find(state.CurrentFilter);
    // An empty columnShown counts as hidden, so the view then takes the standard order. The kept
    // sort is not erased and returns when its column is shown again.
    if (kept != state.AddedSorts.end() && columnShown && columnShown(kept->second.column)) {
        // Sorts only if column or direction differs, since the list may already be in this order.
        if (state.SortedColumn != kept->second.column ||
            state.SortAscending != kept->second.ascending) {
            SortResults(scanResults, kept->second.column, kept->second.ascending);
            state.SortedColumn = kept->second.column;
            state.SortAscending = kept->second.ascending;
        }
        return;
    }
    // The column alone decides here: wherever this code makes one of the five the SortedColumn, it
    // gives SortAscending and StandardSort the same direction.
    if (state.SortedColumn == state.StandardSort.column) return;
    SortResults(scanResults, state.StandardSort.column, state.StandardSort.ascending);
    state.SortedColumn = state.StandardSort.column;
    state.SortAscending = state.StandardSort.ascending;
}

// Leaves LastSortColumn alone, so a click on the column last clicked before the scan flips to
// descending instead of starting ascending.
void SortAfterScan(ViewState& state, RecordList& scanResults) {
    state.SortAscending = true;
    SortResults(scanResults, 0, true);
    state.SortedColumn = 0;
    state.StandardSort = {0, true};
    state.AddedSorts.clear();
}

void SortByNameForExport(ViewState& state, RecordList& scanResults) {
    // Takes over the direction of whatever column was sorted before: size descending becomes name
    // descending.
    SortResults(scanResults, 0, state.SortAscending);
    state.SortedColumn = 0;
    state.StandardSort = {0, state.SortAscending};
    // Without this, SortForView would put the view's added sort back in place of the name order
    // just recorded.
    state.AddedSorts.erase(state.CurrentFilter);
}

std::vector<std::string> ListColumnTitles(const ViewState& state, const UiText& texts,
                                          bool german) {
    // A title's index is its column number: these five are 0 to 4 and the added ones follow from
    // 5, so SortedColumn can index the list directly.
    std::vector<std::string> titles = {texts[3], texts[4], texts[5], texts[6], texts[7]};
    for (const AddedFact fact : AddedListColumns()) titles.push_back(AddedFactTitle(fact, german));
    // A SortedColumn outside the list leaves all titles without an arrow.
    if (state.SortedColumn >= 0 && state.SortedColumn < static_cast<int64_t>(titles.size())) {
        titles[static_cast<std::size_t>(state.SortedColumn)] +=
            state.SortAscending ? " \u25B2" : " \u25BC";
    }
    return titles;
}

}  // namespace pivra
