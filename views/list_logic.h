#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scanner/app_record.h"
#include "text/ui_text.h"
#include "views/added_facts.h"
#include "views/view_state.h"

// What the main list shows: which records a view includes, the five cells of a row, the red
// marking and the window title. The list control reads all of it from here.
namespace pivra {

// The inclusion test of one view; a number outside the known views includes nothing.
// `localNow` is the current time in local seconds (see LocalNow).
bool FilterIncludes(FilterView view, const AppRecord& r, int64_t localNow);

// Rows drawn in red: the signature text, lower-cased, is "not signed" or contains "unsigned".
bool IsUnsignedSignature(std::string_view signatureInfo);

// The red of unsigned rows, #FF3366.
inline constexpr uint8_t kUnsignedRed = 255, kUnsignedGreen = 51, kUnsignedBlue = 102;

// The list's own columns; the added facts' columns follow them.
inline constexpr int kListColumnCount = 5;
// The added facts the list shows as columns, in their order after the five.
std::span<const AddedFact> AddedListColumns();
// The added fact of list column `column` (5, 6, ...); nothing for the five and past the end.
std::optional<AddedFact> AddedFactOfColumn(int64_t column);

// Name (version), type, architecture, stored install date, size text. The name and the version
// come from the bundle: each is isolated (IsolatedAppLabel) so neither can reorder the row.
std::array<std::string, 5> RowCells(const AppRecord& r);

// How a row stands out, the most severe known fact first.
enum class RowStyle {
    Plain,
    Warning,   // an outdated Electron or a plain-http feed: amber text
    Unsigned,  // not signed by its signature text, while no verdict says more: red text
    Problem,   // modified, broken or untrusted code: amber background
};
RowStyle RowStyleOf(const AppRecord& r);

// Some added fact of the record is a problem (modified code, an outdated Electron, a plain-http
// feed): its name cell starts with the problem mark.
bool HasProblemFact(const AppRecord& r);

// The cell of an added column names a problem: it carries the mark and is drawn bold.
bool IsListProblemCell(const AppRecord& r, int64_t column);

// The text of list column `column` (0 to 4, then the added columns) as the list shows it.
// Texts from the bundle are isolated (IsolatedText) and their cell starts with a left-to-right
// mark, so a cell that begins with a right-to-left name still reads from the left; problem
// values, and the name of a row with one, carry the problem mark.
std::string ListCellText(const AppRecord& r, int64_t column, bool german);

// The records of `scanResults` that `view` includes, in list order.
RecordList BuildShownResults(const RecordList& scanResults, FilterView view, int64_t localNow);

// The view of drop-down entry `index`: the fifteen first entries, the launch-agent view
// sixteenth while its option is on, then the added views (kAddedViews). Nothing past the end.
std::optional<FilterView> DropDownView(int64_t index, bool launchAgentsOn);

// The main window's title after a population.
std::string ListTitle(FilterView view, std::size_t shownCount, bool extendedFolders,
                      const UiText& texts);

}  // namespace pivra
