#include "text/decimal_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace pivra {

namespace {

// Streams with the classic locale never use a comma, whatever the process's locale is.
std::ostringstream ClassicOut() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

// Whether the digits of a "d.ddde[+-]xx" text read back as exactly `value`. The text is
// rewritten without its point ("dddde[+-]yy"), so strtod needs no radix character and the
// locale cannot matter; strtod rounds correctly, subnormal results included.
bool ReadsBackAs(const std::string& scientific, double value) {
    const std::size_t e = scientific.find('e');
    if (e == std::string::npos) return false;
    std::string digits = scientific.substr(0, e);
    const std::size_t point = digits.find('.');
    int fraction = 0;
    if (point != std::string::npos) {
        fraction = static_cast<int>(digits.size() - point - 1);
        digits.erase(point, 1);
    }
    const long exponent = std::strtol(scientific.c_str() + e + 1, nullptr, 10) - fraction;
    const std::string text = digits + "e" + std::to_string(exponent);
    return std::strtod(text.c_str(), nullptr) == value;
}

}  // namespace

std::string ShortestDecimalText(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) return sign + "0";

    // The fewest significant digits that read back exactly: the correctly rounded p-digit
    // value is the closest p-digit decimal, so if any p-digit text reads back, it does.
    std::string scientific;
    for (int digits = 1; digits <= 17; ++digits) {
        std::ostringstream out = ClassicOut();
        out << std::scientific << std::setprecision(digits - 1) << std::fabs(value);
        scientific = out.str();
        if (digits == 17 || ReadsBackAs(scientific, std::fabs(value))) break;
    }
    // scientific is "d[.ddd]e[+-]xx": split it into its digits and its exponent.
    const std::size_t e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    const int exponent = std::atoi(scientific.c_str() + e + 1);

    std::string sci = mantissa.substr(0, 1);
    if (mantissa.size() > 1) sci += "." + mantissa.substr(1);
    const int magnitude = std::abs(exponent);
    sci += exponent < 0 ? "e-" : "e+";
    if (magnitude < 10) sci += '0';
    sci += std::to_string(magnitude);

    std::string fixed;
    const int n = static_cast<int>(mantissa.size());
    if (exponent < 0) {
        fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
    } else if (exponent + 1 >= n) {
        // A whole number: its exact digits rather than zeros after the shortest ones (the same
        // length, and what std::to_chars writes).
        std::ostringstream out = ClassicOut();
        out << std::fixed << std::setprecision(0) << std::fabs(value);
        fixed = out.str();
    } else {
        fixed = mantissa.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                mantissa.substr(static_cast<std::size_t>(exponent + 1));
    }
    return sign + (fixed.size() <= sci.size() ? fixed : sci);
}

std::string FixedDecimalText(double value, int decimals) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::ostringstream out = ClassicOut();
    out << std::fixed << std::setprecision(std::clamp(decimals, 0, 17)) << value;
    return out.str();
}

}  // namespace pivra
