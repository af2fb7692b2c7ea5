#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text is UTF-8 everywhere; the rules that count UTF-16 code units (button widths, the CSV
// filter, the sort comparison, the search cut) go through these helpers.
namespace pivra {

// Decodes UTF-8; every invalid byte sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (valid text is unchanged).
std::string SanitizeUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Number of UTF-16 code units of the text.
std::size_t Utf16Length(std::string_view utf8);

// Lower-cases one UTF-16 code unit by the Unicode simple lower-case mapping of its code point,
// whatever the process locale; surrogate units and units without a mapping stay as they are.
char16_t LowerUnit(char16_t unit);
std::u16string LowerUnits(std::u16string_view text);
// UTF-8 in, lower-cased UTF-8 out, unit by unit as LowerUnit.
std::string LowerText(std::string_view utf8);
// Lower-cases A-Z only (for keys and fixed ASCII texts).
std::string AsciiLower(std::string_view text);

// Compares two texts one UTF-16 unit at a time after lower-casing each unit: negative,
// zero or positive. A text that is a prefix of the other sorts first.
int CompareFolded(std::u16string_view a, std::u16string_view b);

}  // namespace pivra
