#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scanner/app_record.h"
#include "text/ui_text.h"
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

// Name (version), type, architecture, stored install date, size text.
std::array<std::string, 5> RowCells(const AppRecord& r);

// The records of `scanResults` that `view` includes, in list order.
RecordList BuildShownResults(const RecordList& scanResults, FilterView view, int64_t localNow);

// The main window's title after a population.
std::string ListTitle(FilterView view, std::size_t shownCount, bool extendedFolders,
                      const UiText& texts);

}  // namespace pivra
