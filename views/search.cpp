/*
 * Turns the search field's text into a normalised query and finds the next list row that contains
 * it. SearchStep builds the query with SearchQuery, then walks the rows once in a circle, testing
 * the name and then the added columns. The caller owns searchPosition, which carries the place
 * from one call to the next.
 */
#include "views/search.h"

#include "text/utf16.h"

namespace pivra {

namespace {

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

}  // namespace

std::u16string SearchQuery(std::string_view fieldText) {
    std::size_t begin = 0, end = fieldText.size();
    while (begin < end && fieldText[begin] == ' ') ++begin;
    while (end > begin && fieldText[end - 1] == ' ') --end;
    std::u16string q = ToUtf16(fieldText.substr(begin, end - begin));
    if (q.size() > kSearchQueryLimit) {
        std::size_t cut = kSearchQueryLimit;
        // With 59 letters and then a pair, q[59] is the high half and q[60] the low half, so the
        // cut moves back from 60 to 59.
        if (IsHighSurrogate(q[cut - 1])) --cut;
        q.resize(cut);
    }
    return LowerUnits(q);
}

std::optional<int64_t> SearchStep(std::string_view fieldText, int64_t& searchPosition,
                                  const RecordList& shownResults,
                                  std::span<const AddedFact> columns, bool german) {
    const std::u16string q = SearchQuery(fieldText);
    if (q.empty()) return std::nullopt;
    const auto n = static_cast<int64_t>(shownResults.size());
    if (n == 0) {
        searchPosition = -1;
        return std::nullopt;
    }
    // (position + 1) mod n, without overflow for any stored position.
    const int64_t start = searchPosition < 0 ? 0 : (searchPosition % n + 1) % n;
    // Visits each row once and the row at searchPosition last, so a sole match is found again: n =
    // 3 and position 1 give rows 2, 0, 1.
    for (int64_t k = 0; k < n; ++k) {
        const int64_t r = (start + k) % n;
        const AppRecord& record = shownResults[static_cast<std::size_t>(r)];
        const auto contains = [&q](const std::string& text) {
            return !text.empty() && LowerUnits(ToUtf16(text)).find(q) != std::u16string::npos;
        };
        bool found = contains(record.DisplayName);
        // Cell texts are built only while nothing has matched, so a hit in the name skips them.
        for (std::size_t c = 0; !found && c < columns.size(); ++c) {
            found = contains(AddedFactText(columns[c], record, german));
        }
        if (found) {
            searchPosition = r;
            return r;
        }
    }
    searchPosition = -1;
    return std::nullopt;
}

}  // namespace pivra
