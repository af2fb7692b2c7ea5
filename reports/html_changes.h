#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "reports/change_view.h"
#include "scanner/app_record.h"

// The report's "Changes since DATE" section: a figure per kind that occurred, each a button
// that selects the changed apps of its kind in the table, and the removed apps by name.
namespace pivra {

// Adds a selection of table rows (indexes into the report's rows) with its label; returns
// the number the page's buttons refer to.
using SelectRows = std::function<int(std::vector<std::size_t> rows, std::string label)>;

std::string ChangesSectionHtml(const AppChanges& changes, const RecordList& rows, bool german,
                               const SelectRows& select);

// The table's column for the changes: its title, and the words of a row ("" when unchanged).
const char* ChangeColumnTitle(bool german);
std::string RowChangeWords(const AppChanges& changes, const AppRecord& r);
bool RowChanged(const AppChanges& changes, const AppRecord& r);
// A row's class with "changed" added ("problem" -> "problem changed").
const char* WithChangedClass(const char* rowClass);

// The page style the marked rows need, added to the report's own style block.
const char* ChangesPageStyle();

}  // namespace pivra
