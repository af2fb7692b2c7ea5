#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "scanner/code_resources.h"

// The seal's rules are regular expressions from the bundle: anyone who signs ad hoc can write
// one. POSIX regcomp expands an interval by copying what it repeats and builds automata whose
// size multiplies with nested repeats, so "x{1,32767}" alone took gigabytes. Such rules are
// refused from their text, before anything is compiled.
namespace pivra {

namespace {

constexpr std::size_t kMaxPatternBytes = 1024;

// Saturating arithmetic for the size estimate, so no count can wrap.
std::size_t Add(std::size_t a, std::size_t b) {
    return std::min<std::size_t>(a + b, 1'000'000'000);
}
std::size_t Times(std::size_t a, std::size_t b) {
    return b != 0 && a > 1'000'000'000 / b ? 1'000'000'000 : a * b;
}

}  // namespace

bool SafeSealRule(std::string_view p, std::string& why, std::size_t* expandedSize) {
    if (p.size() > kMaxPatternBytes) {
        why = "longer than " + std::to_string(kMaxPatternBytes) + " bytes";
        return false;
    }
    // Per open group: whether it holds a repeat. `repeats`: the atom just read repeats.
    std::vector<bool> groups = {false};
    bool repeats = false;
    // The pattern's size once regcomp has copied what intervals and '+' repeat: many
    // intervals side by side each within the caps still build automata of tens of MiB.
    std::vector<std::size_t> sizes = {0};
    std::size_t last = 0;  // the size of the atom just read
    const auto atom = [&] {
        last = 1;
        sizes.back() = Add(sizes.back(), 1);
    };
    const auto nested = [&] {
        why = "a repeat of a repeat";
        return false;
    };
    for (std::size_t k = 0; k < p.size(); ++k) {
        const char c = p[k];
        if (c == '\\') {
            if (k + 1 < p.size() && p[k + 1] >= '1' && p[k + 1] <= '9') {
                why = "a back-reference";
                return false;
            }
            ++k;
            repeats = false;
            atom();
        } else if (c == '[') {
            // A bracket expression: a leading ']' is a member, "[:...:]" and kin are classes.
            ++k;
            if (k < p.size() && p[k] == '^') ++k;
            if (k < p.size() && p[k] == ']') ++k;
            while (k < p.size() && p[k] != ']') {
                if (p[k] == '[' && k + 1 < p.size() &&
                    (p[k + 1] == ':' || p[k + 1] == '.' || p[k + 1] == '=')) {
                    const char kind = p[k + 1];
                    const std::size_t close = p.find(std::string{kind, ']'}, k + 2);
                    if (close == std::string_view::npos) break;
                    k = close + 2;
                    continue;
                }
                ++k;
            }
            repeats = false;
            atom();
        } else if (c == '(') {
            if (groups.size() > 32) {
                why = "groups nested too deep";
                return false;
            }
            groups.push_back(false);
            sizes.push_back(0);
            repeats = false;
        } else if (c == ')' && groups.size() > 1) {
            repeats = groups.back();
            groups.pop_back();
            if (repeats) groups.back() = true;
            last = Add(sizes.back(), 1);
            sizes.pop_back();
            sizes.back() = Add(sizes.back(), last);
        } else if (c == '*' || c == '+' || c == '?') {
            // An optional repeat, "(.*/)?", costs nothing; a repeated repeat can.
            if (c != '?' && repeats) return nested();
            groups.back() = true;
            repeats = true;
            if (c == '+') sizes.back() = Add(sizes.back(), last);  // "a+" is "aa*"
            last = c == '+' ? Times(last, 2) : last;
        } else if (c == '{' && k + 1 < p.size() &&
                   std::isdigit(static_cast<unsigned char>(p[k + 1]))) {
            std::size_t at = k + 1;
            const auto number = [&](long& out) {
                out = 0;
                const std::size_t from = at;
                while (at < p.size() && std::isdigit(static_cast<unsigned char>(p[at]))) {
                    out = std::min<long>(out * 10 + (p[at] - '0'), 1'000'000);
                    ++at;
                }
                return at > from;
            };
            long low = 0, high = 0;
            number(low);
            high = low;
            bool open = false;
            if (at < p.size() && p[at] == ',') {
                ++at;
                open = !number(high);
            }
            if (at >= p.size() || p[at] != '}') {
                why = "an unfinished interval";
                return false;
            }
            if (low > kMaxRuleInterval || high > kMaxRuleInterval) {
                why = "an interval over " + std::to_string(kMaxRuleInterval);
                return false;
            }
            if (repeats && (open || high > 1)) return nested();
            groups.back() = true;
            repeats = true;
            const std::size_t copies =
                static_cast<std::size_t>(open ? low + 1 : std::max(low, high));
            if (copies == 0) {
                sizes.back() = sizes.back() >= last ? sizes.back() - last : 0;
            } else {
                sizes.back() = Add(sizes.back(), Times(last, copies - 1));
            }
            last = Times(last, copies);
            k = at;
        } else {
            repeats = false;
            if (c != '|' && c != '^' && c != '$') atom();
        }
        for (const std::size_t size : sizes) {
            if (size > kMaxRuleSize) {
                why = "over " + std::to_string(kMaxRuleSize) + " once expanded";
                return false;
            }
        }
    }
    if (expandedSize != nullptr) *expandedSize = sizes.front();
    return true;
}

}  // namespace pivra
