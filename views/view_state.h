#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace pivra {

// The list views, by their fixed numbers: the sixteen first ones, then the views of the added
// facts (views/added_facts.h), which stand after them in the drop-down.
enum class FilterView : int {
    All = 21,
    Unsigned = 22,
    Sandboxed = 23,
    Notarized = 24,
    AppStore = 25,
    Intel = 26,
    Silicon = 27,
    Catalyst = 28,
    AppleScript = 29,
    LowUsage = 30,
    RecentAdds = 31,
    CameraPerms = 32,
    MicrophonePerms = 33,
    LocationPerms = 34,
    LaunchAgents = 35,
    Electron = 36,
    SignatureProblems = 37,
    OutdatedElectron = 38,
    InsecureFeeds = 39,
    UpdatesAvailable = 40,
};

// Drop-down index -> view. Electron stands ninth; LaunchAgents (index 15) exists only while
// the launch-agent option is on.
inline constexpr std::array<FilterView, 16> kFilterByIndex = {
    FilterView::All,         FilterView::Unsigned,        FilterView::Sandboxed,
    FilterView::Notarized,   FilterView::AppStore,        FilterView::Intel,
    FilterView::Silicon,     FilterView::Catalyst,        FilterView::Electron,
    FilterView::AppleScript, FilterView::LowUsage,        FilterView::RecentAdds,
    FilterView::CameraPerms, FilterView::MicrophonePerms, FilterView::LocationPerms,
    FilterView::LaunchAgents};

// The UiText slot of each drop-down entry, by index.
inline constexpr std::array<int, 16> kFilterEntrySlots = {17,  18, 19, 20, 21, 22, 23, 24,
                                                          102, 25, 26, 27, 28, 29, 30, 31};

// The view chosen by a drop-down index; nothing for an index outside 0..15.
inline std::optional<FilterView> FilterForIndex(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(kFilterByIndex.size())) return std::nullopt;
    return kFilterByIndex[static_cast<std::size_t>(index)];
}

// A list order: a column and its direction.
struct ListSort {
    int64_t column = 0;
    bool ascending = true;
};

// View state of the main window, owned by the shell and passed by reference.
struct ViewState {
    FilterView CurrentFilter = FilterView::All;
    bool SortAscending = true;
    int64_t LastSortColumn = -1;
    // The column whose order the list shows: its title carries the arrow. -1 until the first
    // sort (no arrow).
    int64_t SortedColumn = -1;
    // The last order by one of the five list columns; it holds in every view.
    ListSort StandardSort;
    // Orders by an added fact's column, each kept for the view it was chosen in: another view
    // shows StandardSort, and coming back shows the fact's order again.
    std::map<FilterView, ListSort> AddedSorts;
    int64_t SearchPosition = -1;
    int64_t PopupRow = -1;
};

}  // namespace pivra
