#pragma once

#include <string>

// Decimal texts of doubles that read alike in every locale and with every C++ library: the
// separator is always a point. (Apple's libc++ has no floating-point std::to_chars before
// macOS 13.3, so these stand in for it with the same results.)
namespace pivra {

// The shortest text that reads back as exactly `value`, in fixed or scientific notation
// ("0.1", "100", "1e+22", "1.5e-07"), whichever is shorter, fixed on a tie; "inf", "-inf",
// "nan" for the values that have no digits. The form std::to_chars(value) writes.
std::string ShortestDecimalText(double value);

// `value` rounded to `decimals` places after the point (0 to 17) in fixed notation ("12.5",
// "-0.0", "3"): correctly rounded, ties as the binary value falls.
std::string FixedDecimalText(double value, int decimals);

}  // namespace pivra
