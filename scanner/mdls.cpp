/*
 * Turns the printed output of mdls into a date text or a launch count, taking the value that
 * follows the first "=".
 */
#include "scanner/mdls.h"

#include <limits>

#include "scanner/text_rules.h"

namespace pivra {

std::string ParseMdlsDate(std::string_view output) {
    if (output.find('=') == std::string_view::npos) return "Unknown";
    std::string value;
    for (const char c : TrimSpaces(TextBetweenEquals(output))) {
        if (c != '\n' && c != '\r') value += c;
    }
    return value;
}

int64_t ParseMdlsCount(std::string_view output) {
    if (output.find('=') == std::string_view::npos) return 0;
    const std::string_view v = TrimSpaces(TextBetweenEquals(output));
    std::size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        const int digit = v[i] - '0';
        // Tests before multiplying, so the sum cannot overflow: at 922337203685477580 a next digit
        // 7 gives exactly kMax, and 8 saturates.
        n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
    }
    // n is at most kMax, so negating it cannot overflow.
    return negative ? -n : n;
}

}  // namespace pivra
