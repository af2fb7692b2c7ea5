/*
 * Makes foreign text fit to stand among the program's own words. VisibleText converts it to
 * UTF-16, joins surrogate pairs into code points, replaces hidden controls and encodes the rest as
 * UTF-8 again, counting code points against the limit. The isolating functions build on it, so the
 * marks they add are put on after the replacement and survive.
 */
#include "text/isolated_text.h"

#include "text/utf16.h"

namespace pivra {

namespace {

constexpr std::string_view kReplacement = "\uFFFD";
constexpr std::string_view kEllipsis = "\u2026";

// Needs a code point that is no surrogate; U+00E4 becomes the two bytes C3 A4.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool IsHiddenControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string VisibleText(std::string_view utf8, std::size_t limit) {
    const std::u16string units = ToUtf16(utf8);  // invalid sequences are U+FFFD already
    std::string out;
    out.reserve(utf8.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
            // U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Tested before counting, so a text of exactly `limit` code points gets no ellipsis.
        if (count == limit) {
            out += kEllipsis;
            return out;
        }
        ++count;
        if (IsHiddenControl(c)) {
            out += kReplacement;
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string IsolatedText(std::string_view utf8, std::size_t limit) {
    if (utf8.empty()) return {};
    // An isolate mark inside the text is already U+FFFD here, so only the mark added at the end
    // closes the isolate.
    return "\u2068" + VisibleText(utf8, limit) + "\u2069";
}

std::string IsolatedAppLabel(std::string_view name, std::string_view version) {
    std::string label = IsolatedText(name);
    if (!version.empty()) label += " (" + IsolatedText(version) + ")";
    return label;
}

}  // namespace pivra
