/*
 * Orders version texts in two ways, without converting digits to integers. The Sparkle order cuts
 * both texts into pieces, pads the shorter leading run of numbers and periods, then walks the
 * pieces side by side until two differ. The semantic order parses both texts strictly into fields
 * and hands the pair to the Sparkle order when either does not fit. Pieces and fields are views
 * into the caller's texts or into literals, so they are used only within one comparison.
 */
#include "updates/version_compare.h"

#include <optional>
#include <vector>

namespace pivra {

namespace {

// ---- Sparkle ----------------------------------------------------------------------------

enum class Part { Number, Letters, Period, Separator, Dash };

// Periods compare like other separators but keep a kind of their own, because only numbers and
// periods count for the padding.
bool IsSeparator(Part p) {
    return p == Part::Period || p == Part::Separator;
}

// ASCII punctuation in Unicode's sense (category P): what Foundation's punctuation set holds
// there. "$+<=>^`|~" are symbols, so they belong to letter runs, as in Sparkle.
bool IsPunctuation(unsigned char c) {
    // "." and "-" are left out because KindOf settles them before it asks here.
    switch (c) {
        case '!': case '"': case '#': case '%': case '&': case '\'': case '(': case ')':
        case '*': case ',': case '/': case ':': case ';': case '?': case '@': case '[':
        case '\\': case ']': case '_': case '{': case '}':
            return true;
        default:
            return false;
    }
}

// Whatever no test claims is a letter, including bytes from 0x80 up, so a UTF-8 character stays
// within one run.
Part KindOf(unsigned char c) {
    if (c == '.') return Part::Period;
    if (c == '-') return Part::Dash;
    if (c >= '0' && c <= '9') return Part::Number;
    if (c == ' ' || (c >= '\t' && c <= '\r')) return Part::Separator;
    if (IsPunctuation(c)) return Part::Separator;
    return Part::Letters;
}

struct Piece {
    Part kind;
    std::string_view text;
};

std::vector<Piece> Split(std::string_view v) {
    std::vector<Piece> parts;
    std::size_t i = 0;
    while (i < v.size()) {
        const Part kind = KindOf(static_cast<unsigned char>(v[i]));
        // A dash ends the version, except as its very first character.
        if (kind == Part::Dash && i > 0) break;
        // Each separator is a piece by itself, so "1..2" gives four; digits, letters and leading
        // dashes form runs. "1.0b2" becomes "1", ".", "0", "b", "2".
        std::size_t end = i + 1;
        if (!IsSeparator(kind)) {
            while (end < v.size() && KindOf(static_cast<unsigned char>(v[end])) == kind) ++end;
        }
        parts.push_back({kind, v.substr(i, end - i)});
        i = end;
    }
    return parts;
}

// Stops at the first other piece: "1.0b2" counts 3, and the 2 after the letter does not matter.
std::size_t LeadingNumbersAndPeriods(const std::vector<Piece>& parts) {
    std::size_t n = 0;
    while (n < parts.size() && (parts[n].kind == Part::Number || parts[n].kind == Part::Period)) ++n;
    return n;
}

// Gives `shorter` as many leading numbers and periods as `longer` has ("1.1" -> "1.1.0"
// against "1.0.0"), built anew so that long texts stay linear.
void Balance(std::vector<Piece>& shorter, std::size_t have, const std::vector<Piece>& longer,
             std::size_t want) {
    std::vector<Piece> out;
    out.reserve(shorter.size() + want - have);
    out.insert(out.end(), shorter.begin(), shorter.begin() + static_cast<std::ptrdiff_t>(have));
    // The padding goes between the leading run and the rest, following the kinds in `longer`:
    // "1.0b1" against "1.0.0" has 3 of 5 and becomes "1.0.0b1". The literals outlive the views
    // made of them.
    for (std::size_t i = have; i < want; ++i) {
        out.push_back(longer[i].kind == Part::Period ? Piece{Part::Period, "."}
                                                     : Piece{Part::Number, "0"});
    }
    out.insert(out.end(), shorter.begin() + static_cast<std::ptrdiff_t>(have), shorter.end());
    shorter = std::move(out);
}

// string_view::compare promises only a sign; with -1, 0 and 1, swapping the arguments exactly
// negates the result.
int Sign(int c) {
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Takes digits only. Without leading zeros the longer number is the larger, and equal lengths
// compare as text: "007" against "10" is "7" against "10", so older. One digit is kept, so "000"
// equals "0".
int CompareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return Sign(a.compare(b));
}

// ---- Semantic Versioning ----------------------------------------------------------------

struct SemVer {
    std::string_view major, minor, patch;  // digits
    std::vector<std::string_view> pre;     // empty: a release
};

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool IsIdentifier(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<SemVer> ParseSemVer(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (!v.empty() && (v.front() == 'v' || v.front() == 'V' || v.front() == '=')) v.remove_prefix(1);
    // Build metadata is cut off before the search for a dash, since it may contain one:
    // "1.0.0+a-b" is a release.
    const std::size_t plus = v.find('+');
    if (plus != std::string_view::npos) {
        // Build metadata must still be well formed to count as a semantic version.
        std::string_view build = v.substr(plus + 1);
        do {
            const std::size_t dot = build.find('.');
            if (!IsIdentifier(build.substr(0, dot))) return std::nullopt;
            build = dot == std::string_view::npos ? std::string_view() : build.substr(dot + 1);
            // A trailing dot, as in "1.0.0+a.", would otherwise end the loop as if the text were
            // well formed.
            if (dot != std::string_view::npos && build.empty()) return std::nullopt;
        } while (!build.empty());
        v = v.substr(0, plus);
    }
    SemVer out;
    // Only the first dash divides; later ones belong to the identifiers, so "1.0.0-a-b" has the
    // single identifier "a-b".
    const std::size_t dash = v.find('-');
    std::string_view core = v.substr(0, dash);
    if (dash != std::string_view::npos) {
        std::string_view pre = v.substr(dash + 1);
        while (true) {
            const std::size_t dot = pre.find('.');
            const std::string_view id = pre.substr(0, dot);
            if (!IsIdentifier(id)) return std::nullopt;
            out.pre.push_back(id);
            if (dot == std::string_view::npos) break;
            pre.remove_prefix(dot + 1);
        }
    }
    std::string_view* fields[] = {&out.major, &out.minor, &out.patch};
    std::size_t n = 0;
    while (true) {
        const std::size_t dot = core.find('.');
        const std::string_view field = core.substr(0, dot);
        if (n == 3 || !AllDigits(field)) return std::nullopt;
        *fields[n++] = field;
        if (dot == std::string_view::npos) break;
        core.remove_prefix(dot + 1);
    }
    if (out.minor.empty()) out.minor = "0";
    if (out.patch.empty()) out.patch = "0";
    return out;
}

int ComparePreRelease(const std::vector<std::string_view>& a,
                      const std::vector<std::string_view>& b) {
    // An empty list is a release and ranks above a list with entries.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool numA = AllDigits(a[i]), numB = AllDigits(b[i]);
        int c = 0;
        if (numA && numB) {
            c = CompareNumbers(a[i], b[i]);
        } else if (numA != numB) {
            c = numA ? -1 : 1;
        } else {
            c = Sign(a[i].compare(b[i]));
        }
        if (c != 0) return c;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    std::vector<Piece> pa = Split(a), pb = Split(b);
    const std::size_t na = LeadingNumbersAndPeriods(pa), nb = LeadingNumbersAndPeriods(pb);
    // At most one of the two calls runs, as the counts are taken before padding. The sizes are
    // read only afterwards, since Balance changes them.
    if (na < nb) Balance(pa, na, pb, nb);
    if (nb < na) Balance(pb, nb, pa, na);

    const std::size_t n = std::min(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Piece& x = pa[i];
        const Piece& y = pb[i];
        if (x.kind == y.kind || (IsSeparator(x.kind) && IsSeparator(y.kind))) {
            if (x.kind == Part::Number) {
                if (const int c = CompareNumbers(x.text, y.text)) return c;
            } else if (x.kind == Part::Letters) {
                if (const int c = Sign(x.text.compare(y.text))) return c;
            }
            continue;
        }
        // Anything beats letters ("1.0.1" > "1.0b"); a number beats a separator or a dash.
        if (y.kind == Part::Letters) return 1;
        if (x.kind == Part::Letters) return -1;
        if (x.kind == Part::Number) return 1;
        if (y.kind == Part::Number) return -1;
        // A leading dash against a leading separator: Sparkle answers "older" both ways;
        // a fixed order keeps the comparison consistent.
        return x.kind == Part::Dash ? 1 : -1;
    }
    if (pa.size() == pb.size()) return 0;
    const bool aLonger = pa.size() > pb.size();
    // "1.0" against "1.0b1" leaves "b", so the longer text is older and the result is 1; "2.3"
    // against "2.3 (4)" leaves a space, so the longer is newer and it is -1.
    const Piece& next = aLonger ? pa[n] : pb[n];
    // Letters after the common parts mark a pre-release of the shorter version.
    const bool longerIsNewer = next.kind != Part::Letters;
    return (aLonger == longerIsNewer) ? 1 : -1;
}

int CompareSemanticVersions(std::string_view a, std::string_view b) {
    const std::optional<SemVer> x = ParseSemVer(a), y = ParseSemVer(b);
    // One unfit text is enough to send both, unparsed, to the Sparkle order, so that a single rule
    // judges the pair.
    if (!x || !y) return CompareVersions(a, b);
    if (const int c = CompareNumbers(x->major, y->major)) return c;
    if (const int c = CompareNumbers(x->minor, y->minor)) return c;
    if (const int c = CompareNumbers(x->patch, y->patch)) return c;
    return ComparePreRelease(x->pre, y->pre);
}

}  // namespace pivra
