/*
 * Turns a UTF-8 name into code points, splits them into letters and marks and, for the key, lowers
 * the case and writes UTF-8 again. Data runs from ToUtf16 through CodePoints, AppendDecomposed and
 * CanonicalOrder; FoldedNameKey then adds LowerUnit and Utf8. Marks are sorted only once the whole
 * text is split, because a mark split off a letter may have to move past marks that followed that
 * letter in the input.
 */
#include "text/name_fold.h"

#include <algorithm>
#include <iterator>

#include "text/decomposition_table.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// Hangul syllables decompose by formula rather than by table.
constexpr char32_t kSyllableFirst = 0xAC00;
constexpr char32_t kLeadFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
// One below the first trailing consonant, U+11A8, because remainder 0 means the syllable has none.
constexpr char32_t kTrailFirst = 0x11A7;
constexpr char32_t kVowels = 21;
constexpr char32_t kTrails = 28;
constexpr char32_t kSyllables = 19 * kVowels * kTrails;

// Finds the last range starting at or below c, the only one that can hold it; this needs
// kCombining sorted and free of overlaps. Class 0, given outside the ranges, ends a run of marks.
uint8_t CombiningClass(char32_t c) {
    const auto& ranges = decomposition::kCombining;
    const auto* after = std::upper_bound(
        std::begin(ranges), std::end(ranges), c,
        [](char32_t code, const decomposition::CombiningRange& r) { return code < r.first; });
    if (after == std::begin(ranges)) return 0;
    const auto& r = *(after - 1);
    return c <= r.last ? r.ccc : 0;
}

void AppendDecomposed(char32_t c, std::u32string& out) {
    if (c >= kSyllableFirst && c < kSyllableFirst + kSyllables) {
        // U+D55C gives s = 10588: lead 18, vowel 0, trail 4, so U+1112 U+1161 U+11AB.
        const char32_t s = c - kSyllableFirst;
        out += kLeadFirst + s / (kVowels * kTrails);
        out += kVowelFirst + (s % (kVowels * kTrails)) / kTrails;
        if (s % kTrails != 0) out += kTrailFirst + s % kTrails;
        return;
    }
    const auto& entries = decomposition::kEntries;
    const auto* it = std::lower_bound(
        std::begin(entries), std::end(entries), c,
        [](const decomposition::Entry& e, char32_t code) { return e.code < code; });
    if (it == std::end(entries) || it->code != c) {
        out += c;
        return;
    }
    // Copied without another lookup, so kParts must hold full decompositions, not single steps.
    out.append(decomposition::kParts + it->start, it->length);
}

// Sorts every run of marks by combining class, keeping the order of marks of equal class.
void CanonicalOrder(std::u32string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (CombiningClass(text[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && CombiningClass(text[end]) != 0) ++end;
        std::stable_sort(
            text.begin() + static_cast<std::ptrdiff_t>(i),
            text.begin() + static_cast<std::ptrdiff_t>(end),
            [](char32_t a, char32_t b) { return CombiningClass(a) < CombiningClass(b); });
        i = end;
    }
}

std::u32string CodePoints(std::u16string_view units) {
    std::u32string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // D834 DD5E gives 0x10000 + 0xD000 + 0x15E = U+1D15E.
            out += 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else {
            // A surrogate without its partner passes through unchanged.
            out += u;
        }
    }
    return out;
}

std::u32string Decompose(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t c : text) AppendDecomposed(c, out);
    CanonicalOrder(out);
    return out;
}

std::string Utf8(const std::u32string& text) {
    std::u16string units;
    units.reserve(text.size());
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return ToUtf8(units);
}

}  // namespace

std::u32string CanonicalDecomposition(std::string_view utf8) {
    return Decompose(CodePoints(ToUtf16(utf8)));
}

std::string FoldedNameKey(std::string_view name) {
    // Once converted, bad bytes would become U+FFFD and different names could share a key.
    if (!IsValidUtf8(name)) return std::string(name);
    // Decomposed first, so that a precomposed capital meets its small letter through the base
    // letter; no lower-case mapping leads to a letter that decomposes further.
    std::u32string text = CanonicalDecomposition(name);
    for (char32_t& c : text) {
        // LowerUnit takes one 16-bit unit, so code points above U+FFFF keep their case.
        if (c < 0x10000) c = LowerUnit(static_cast<char16_t>(c));
    }
    return Utf8(text);
}

}  // namespace pivra
