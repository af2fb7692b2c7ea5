#include "views/sort.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "text/utf16.h"
#include "views/added_facts.h"
#include "views/list_logic.h"

namespace pivra {

namespace {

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
    if (column < 0 || (column > 4 && !fact) || results.size() < 2) return;
    std::vector<std::size_t> order(results.size());
    std::iota(order.begin(), order.end(), std::size_t{0});

    // Equal keys keep their order in either direction: descending is the reversed comparison,
    // never a reversed list.
    if (fact) {
        // The fact's own key: verdicts by severity, versions as versions.
        std::vector<std::string> keys;
        keys.reserve(results.size());
        for (const AppRecord& r : results) keys.push_back(AddedFactSortKey(*fact, r));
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
    Permute(results, order);
}

void ColumnClick(ViewState& state, RecordList& scanResults, int64_t column) {
    state.SortAscending = column != state.LastSortColumn || !state.SortAscending;
    state.LastSortColumn = column;
    SortResults(scanResults, column, state.SortAscending);
}

std::array<std::string, 5> ColumnTitles(bool ascending, const UiText& texts) {
    return {texts[3] + (ascending ? " \u25B2" : " \u25BC"), texts[4], texts[5], texts[6], texts[7]};
}

}  // namespace pivra
