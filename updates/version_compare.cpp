#include "updates/version_compare.h"

#include <vector>

namespace pivra {

namespace {

enum class Part { Number, Letters, Separator };

Part KindOf(unsigned char c) {
    if (c >= '0' && c <= '9') return Part::Number;
    // ASCII punctuation and white space separate; everything else (letters, UTF-8 bytes) is text.
    if (c < 0x80 && (c <= ' ' || (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
                     (c >= '[' && c <= '`') || (c >= '{' && c <= 0x7F))) {
        return Part::Separator;
    }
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
        std::size_t end = i + 1;
        if (kind != Part::Separator) {
            while (end < v.size() && KindOf(static_cast<unsigned char>(v[end])) == kind) ++end;
        }
        parts.push_back({kind, v.substr(i, end - i)});
        i = end;
    }
    return parts;
}

int CompareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool OnlyZerosAndSeparators(const std::vector<Piece>& parts, std::size_t from) {
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (parts[i].kind == Part::Letters) return false;
        if (parts[i].kind == Part::Number && CompareNumbers(parts[i].text, "0") != 0) return false;
    }
    return true;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    const std::vector<Piece> pa = Split(a), pb = Split(b);
    const std::size_t n = std::min(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Piece& x = pa[i];
        const Piece& y = pb[i];
        if (x.kind == y.kind) {
            if (x.kind == Part::Number) {
                if (const int c = CompareNumbers(x.text, y.text)) return c;
            } else if (x.kind == Part::Letters) {
                if (const int c = x.text.compare(y.text)) return c < 0 ? -1 : 1;
            }
            continue;
        }
        // Different kinds: anything beats letters ("1.0.1" > "1.0b"), a number beats a
        // separator ("1.01" vs "1.0.1" read part by part).
        if (y.kind == Part::Letters) return 1;
        if (x.kind == Part::Letters) return -1;
        return x.kind == Part::Number ? 1 : -1;
    }
    if (pa.size() == pb.size()) return 0;
    const bool aLonger = pa.size() > pb.size();
    const std::vector<Piece>& longer = aLonger ? pa : pb;
    if (OnlyZerosAndSeparators(longer, n)) return 0;
    // Letters after the common parts mark a pre-release of the shorter version.
    const bool longerIsNewer = longer[n].kind != Part::Letters;
    return (aLonger == longerIsNewer) ? 1 : -1;
}

}  // namespace pivra
