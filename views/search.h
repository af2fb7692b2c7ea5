#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scanner/app_record.h"
#include "views/added_facts.h"

namespace pivra {

// Longest query searched, in UTF-16 code units.
inline constexpr std::size_t kSearchQueryLimit = 60;

// The query a field text gives: blanks (U+0020) trimmed at both ends, then cut to the first
// 60 UTF-16 units without splitting a surrogate pair; lower-cased unit by unit.
std::u16string SearchQuery(std::string_view fieldText);

// One search after a change of the field's text. Looks from the row after `searchPosition`
// on, wrapping around, for a name containing the query, or a cell text of one of the added
// facts' `columns` on show (in German or English as the list shows them). Returns the row to select
// and scroll to, or nothing. An empty query changes nothing; no match (or an empty list) sets
// `searchPosition` to -1.
std::optional<int64_t> SearchStep(std::string_view fieldText, int64_t& searchPosition,
                                  const RecordList& shownResults,
                                  std::span<const AddedFact> columns = {}, bool german = false);

}  // namespace pivra
