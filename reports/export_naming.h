#pragma once

#include <string>
#include <string_view>

#include "views/view_state.h"

namespace pivra {

enum class ExportKind { SummaryCsv, AppListCsv, AppListJson, HtmlReport };

// Month first for exactly "en_US" or "en_CA"; every other identifier is day first.
bool IsMonthFirstLocale(std::string_view localeId);

// "MMddyyyy_HHmmss" / "ddMMyyyy_HHmmss"
std::string FileTimestampPattern(bool monthFirst);
// "MM-dd-yyyy HH:mm a" / "dd-MM-yyyy HH:mm a"
std::string TitleTimestampPattern(bool monthFirst);

// The current local time in the pattern for the current locale, read afresh at each call.
std::string FileTimestamp();
std::string TitleTimestamp();

// The fixed English word of a view ("All", "AppStore", ...); "" outside 21..36.
const char* ViewWord(FilterView view);

// The name the save dialog proposes; the view only matters for the app-list CSV.
std::string ProposedFileName(ExportKind kind, FilterView view, std::string_view timestamp);

const char* DialogTitle(ExportKind kind);
// "Description|*.ext"
const char* TypePattern(ExportKind kind);

}  // namespace pivra
