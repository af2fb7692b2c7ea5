/*
 * Converts text between UTF-8 and UTF-16 and lower-cases or compares it by UTF-16 unit. DecodeOne
 * is the one place that decodes UTF-8: conversion, validation, repair and length counting all loop
 * over it with an index that it moves on itself, so they agree on what counts as invalid.
 * Lower-casing beyond ASCII goes through LowerUnit and a range table, and LowerText chains
 * ToUtf16, LowerUnits and ToUtf8. The functions share no mutable state.
 */
#include "text/utf16.h"

#include <algorithm>
#include <iterator>

#include "text/lower_case_ranges.h"

namespace pivra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing `i`. Rejects overlong forms, surrogates and
// values above U+10FFFF; an invalid sequence consumes one byte and yields U+FFFD.
char32_t DecodeOne(std::string_view s, std::size_t& i) {
    // The index must be below the size on entry. Without the unsigned cast, bytes from 0x80 up
    // could turn negative and pass the ASCII check.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // Smallest code point that needs the chosen length; anything lower is overlong. C0 AF decodes
    // to 0x2F, below the two-byte minimum 0x80, and is rejected.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // Moves on by one byte instead of len, so the remaining bytes are looked at again: ED A0
        // 80 yields three replacements.
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    // One reservation is enough, since no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = DecodeOne(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits
            // 0x200 give DE00.
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A high unit without its low partner, or a low unit on its own, has no valid UTF-8
            // form.
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string SanitizeUtf8(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) AppendUtf8(out, DecodeOne(text, i));
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t before = i;
        const char32_t cp = DecodeOne(text, i);
        // A genuine U+FFFD in the text takes three bytes; a replacement for a bad byte takes one.
        if (cp == kReplacement && i - before != 3) return false;
    }
    return true;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) n += DecodeOne(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

char16_t LowerUnit(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    const auto& ranges = lower_case::kRanges;
    // The ranges must be sorted by first and must not overlap: the search finds the first range
    // that starts after c, so the one before it is the only candidate.
    const auto* after = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                         [](char16_t unit, const lower_case::Range& r) {
                                             return unit < r.first;
                                         });
    if (after == std::begin(ranges)) return c;
    const lower_case::Range& r = *(after - 1);
    // The stride picks out the mapped units: in a range from 0x0100 with stride 2, 0x0101 leaves
    // remainder 1 and stays as it is.
    if (c > r.last || (c - r.first) % r.stride != 0) return c;
    return static_cast<char16_t>(c + r.delta);
}

std::u16string LowerUnits(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = LowerUnit(c);
    return out;
}

// Plain ASCII skips both conversions. Other text is decoded and encoded again, so invalid bytes
// come back as U+FFFD.
std::string LowerText(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return AsciiLower(utf8);
    return ToUtf8(LowerUnits(ToUtf16(utf8)));
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// Returns the raw difference of the first unequal units, so callers may rely on its sign only.
int CompareFolded(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int d = static_cast<int>(LowerUnit(a[i])) - static_cast<int>(LowerUnit(b[i]));
        if (d != 0) return d;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace pivra
