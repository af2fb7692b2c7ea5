#include "text/name_order.h"

#include "text/name_fold.h"
#include "text/utf16.h"

namespace pivra {

namespace {

bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Combining marks of the ranges names use; the decomposition leaves them after their letter.
bool IsMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

char32_t Lower(char32_t c) {
    return c < 0x10000 ? LowerUnit(static_cast<char16_t>(c)) : c;
}

// Letters that have no decomposition but sort as their spelling.
std::u32string_view Spelt(char32_t c) {
    switch (c) {
        case 0x00DF:
            return U"ss";
        case 0x00E6:
            return U"ae";
        case 0x0153:
            return U"oe";
        case 0x00F8:
            return U"o";
        case 0x0111:
            return U"d";
        case 0x0142:
            return U"l";
        case 0x00FE:
            return U"th";
        default:
            return {};
    }
}

// A run of digits as one unit: '0', its length without leading zeros, the digits. Equal
// markers meet only each other, so the shorter number is the smaller one.
void AppendNumber(std::u32string& key, std::u32string_view digits) {
    std::size_t first = 0;
    while (first + 1 < digits.size() && digits[first] == U'0') ++first;
    key += U'0';
    key += static_cast<char32_t>(digits.size() - first);
    key.append(digits.substr(first));
}

}  // namespace

std::u32string NameSortKey(std::string_view name) {
    const std::u32string text = CanonicalDecomposition(name);
    std::u32string key;
    key.reserve(text.size() * 3 + 3);

    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (IsDigit(c)) {
            std::size_t end = i;
            while (end < text.size() && IsDigit(text[end])) ++end;
            AppendNumber(key, std::u32string_view(text).substr(i, end - i));
            i = end;
            continue;
        }
        ++i;
        if (IsMark(c)) continue;
        const char32_t lower = Lower(c);
        const std::u32string_view spelt = Spelt(lower);
        if (spelt.empty()) {
            key += lower;
        } else {
            key.append(spelt);
        }
    }
    // Accents: the letters with their marks, case aside.
    key += U'\0';
    for (const char32_t c : text) key += Lower(c);
    return key;
}

}  // namespace pivra
