/*
 * Formats counts and percentages with English or German separators.
 */
#include "text/number_text.h"

#include <algorithm>

#include "text/decimal_text.h"

namespace pivra {

std::string GroupedNumberText(int64_t n, bool german) {
    std::string text = std::to_string(n);
    const std::size_t first = text[0] == '-' ? 1 : 0;
    // Works from the right, so an insertion leaves the positions still to come valid; the strict >
    // keeps 999 and -999 ungrouped.
    for (std::size_t at = text.size(); at > first + 3;) {
        at -= 3;
        text.insert(at, 1, german ? '.' : ',');
    }
    return text;
}

std::string ShareTextIn(int64_t count, int64_t total, bool german) {
    std::string number = "0";
    if (total != 0) {
        // Divided as double, since integer division would make 863 / 4963 zero.
        const double share = static_cast<double>(count) / static_cast<double>(total) * 100.0;
        number = FixedDecimalText(share, 1);
    }
    if (!german) return number + "%";
    std::replace(number.begin(), number.end(), '.', ',');
    return number + "\u00A0%";
}

}  // namespace pivra
