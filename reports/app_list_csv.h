#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "reports/app_list_fields.h"
#include "scanner/app_record.h"

namespace pivra {

// One UTF-16 unit at a time: 32..126 kept, every other unit (controls, DEL, non-ASCII)
// becomes "_", so a character outside the BMP becomes "__". Invalid UTF-8 counts as U+FFFD.
std::string CsvTextFilter(std::string_view utf8);

// The header line (without its line feed) for the option state.
std::string AppListCsvHeader(const AppListOptions& options);

// Header and one line per row: 25 columns, 26 with the launch-agent option on, then
// SignatureCheck (--verify), the four update columns (--check-updates) and ElectronVersion and
// UpdateFeedURL (--components). False if the stream failed.
bool WriteAppListCsv(std::ostream& out, const RecordList& rows, const AppListOptions& options);

}  // namespace pivra
