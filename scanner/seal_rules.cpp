/*
 * Decides which resource rule applies to a path, with rules written as POSIX extended regular
 * expressions and matched by RE2. TranslatePosixRule rewrites each pattern piece by piece, using
 * Bracket, Interval and Literal, and refuses with a reason what it cannot carry over.
 * SealRuleMatcher sorts the rules by precedence and compiles them in that order, so Best and Seals
 * can rely on the first match being the strongest. One refused rule rejects the whole set:
 * refusal_ holds the reason and no compiled pattern is kept.
 */
#include "scanner/seal_rules.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace pivra {

namespace {

constexpr int kMaxGroupDepth = 64;

// Writes one byte so that RE2 takes it as itself, inside or outside brackets: "." becomes "\x2e",
// while letters, digits, "_" and "/" pass unchanged.
void Literal(std::string& out, unsigned char c) {
    if (std::isalnum(c) != 0 || c == '_' || c == '/') {
        out += static_cast<char>(c);
        return;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
}

// A bracket expression from just after its '[' up to and including its ']', as regcomp
// reads it: a leading ']' is a member, a backslash is only a backslash, "[:name:]" is a
// class, "[.c.]" and "[=c=]" name the one character c, ranges run forward only.
bool Bracket(std::string_view p, std::size_t& k, std::string& out, std::string& why) {
    static const char* const kClasses[] = {"alpha", "upper", "lower", "digit", "xdigit", "space",
                                           "print", "punct", "graph", "cntrl", "blank", "alnum"};
    out += '[';
    if (k < p.size() && p[k] == '^') {
        out += '^';
        ++k;
    }
    bool first = true;
    // One element: a character (-1 when it was a class, which cannot bound a range).
    const auto element = [&](int& c) -> bool {
        if (k >= p.size()) return false;
        if (p[k] == '[' && k + 1 < p.size() &&
            (p[k + 1] == ':' || p[k + 1] == '.' || p[k + 1] == '=')) {
            const char kind = p[k + 1];
            const std::size_t close = p.find(std::string{kind, ']'}, k + 2);
            if (close == std::string_view::npos) return false;
            const std::string_view name = p.substr(k + 2, close - k - 2);
            k = close + 2;
            if (kind == ':') {
                const bool known = std::any_of(std::begin(kClasses), std::end(kClasses),
                                               [&](const char* n) { return name == n; });
                if (!known) {
                    why = "an unknown character class";
                    return false;
                }
                out += "[:" + std::string(name) + ":]";
                c = -1;
                return true;
            }
            if (name.size() != 1) {
                why = "a collating element of more than one character";
                return false;
            }
            c = static_cast<unsigned char>(name[0]);
            return true;
        }
        c = static_cast<unsigned char>(p[k++]);
        return true;
    };
    for (;;) {
        if (k >= p.size()) {
            if (why.empty()) why = "an unfinished bracket expression";
            return false;
        }
        if (p[k] == ']' && !first) {
            ++k;
            out += ']';
            return true;
        }
        const bool hyphen = p[k] == '-';
        // A hyphen that begins an element stands for itself only in first place or right before
        // the ']'. In "[a-c-e]" the second one is neither, so the pattern is refused.
        if (hyphen && !first && !(k + 1 < p.size() && p[k + 1] == ']')) {
            why = "a misplaced hyphen in brackets";
            return false;
        }
        first = false;
        int low = 0;
        const std::size_t before = out.size();
        if (!element(low)) {
            if (why.empty()) why = "an unfinished bracket expression";
            return false;
        }
        // A hyphen before ']' is a member, not a range: "[a-]" yields "a" here and "-" on the next
        // pass. A class leaves low at -1 and cannot start a range.
        if (low >= 0 && k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
            ++k;
            int high = 0;
            if (!element(high)) {
                if (why.empty()) why = "an unfinished bracket expression";
                return false;
            }
            if (high < 0 || high < low) {
                why = "a range that runs backwards";
                return false;
            }
            Literal(out, static_cast<unsigned char>(low));
            out += '-';
            Literal(out, static_cast<unsigned char>(high));
        } else if (low >= 0) {
            (void)before;
            Literal(out, static_cast<unsigned char>(low));
        }
    }
}

// "{m}", "{m,}", "{m,n}" and "{,n}" (that is "{0,n}"), from just after the '{'.
bool Interval(std::string_view p, std::size_t& k, std::string& out, std::string& why) {
    const auto number = [&](long& value) {
        const std::size_t from = k;
        value = 0;
        while (k < p.size() && std::isdigit(static_cast<unsigned char>(p[k])) != 0) {
            // Capped at each digit so that a long run of digits cannot overflow the value.
            value = std::min<long>(value * 10 + (p[k] - '0'), 1'000'000);
            ++k;
        }
        return k > from;
    };
    long low = 0, high = 0;
    const bool hasLow = number(low);
    bool open = false;
    if (k < p.size() && p[k] == ',') {
        ++k;
        open = !number(high);
        if (!hasLow) low = 0;
    } else {
        if (!hasLow) {
            why = "a malformed interval";
            return false;
        }
        high = low;
    }
    if (k >= p.size() || p[k] != '}') {
        why = k >= p.size() ? "an unfinished interval" : "a malformed interval";
        return false;
    }
    ++k;
    if (low > kMaxRuleRepeat || (!open && high > kMaxRuleRepeat)) {
        why = "an interval over " + std::to_string(kMaxRuleRepeat);
        return false;
    }
    if (!open && low > high) {
        why = "an interval whose bounds are reversed";
        return false;
    }
    out += '{' + std::to_string(low);
    if (open) {
        out += ',';
    } else if (high != low) {
        out += ',' + std::to_string(high);
    }
    out += '}';
    return true;
}

}  // namespace

// Walks the pattern once and appends its RE2 form to `out`, remembering where the last repeatable
// item starts. Returns nullopt with the reason in `why` for what it refuses. For example,
// "^Resources/.*\.lproj/" becomes "^Resources/.*\x2elproj/".
std::optional<std::string> TranslatePosixRule(std::string_view p, std::string& why) {
    why.clear();
    if (p.size() > kMaxRuleBytes) {
        why = "longer than " + std::to_string(kMaxRuleBytes) + " bytes";
        return std::nullopt;
    }
    constexpr std::size_t kNone = std::string::npos;
    std::string out;
    std::vector<std::size_t> groups;  // where each open group starts in `out`
    std::size_t atom = kNone;         // where the last repeatable thing starts
    bool repeated = false;            // and whether it already carries a repeat
    const auto startAtom = [&] {
        atom = out.size();
        repeated = false;
    };
    const auto noAtom = [&] {
        atom = kNone;
        repeated = false;
    };
    // regcomp allows "a**" and "a+{2}"; RE2 wants the inner repeat grouped first.
    const auto beforeRepeat = [&]() -> bool {
        if (atom == kNone) {
            why = "a repeat of nothing";
            return false;
        }
        if (repeated) {
            // Without the group RE2 would read "a+?" as one non-greedy repeat; "(?:a+)?" keeps two
            // repeats. The insertion shifts no position in `groups`, since open groups start
            // before the atom.
            out.insert(atom, "(?:");
            out += ')';
        }
        return true;
    };
    for (std::size_t k = 0; k < p.size();) {
        const char c = p[k];
        switch (c) {
            case '\\': {
                if (k + 1 >= p.size()) {
                    why = "a trailing backslash";
                    return std::nullopt;
                }
                const char d = p[k + 1];
                k += 2;
                if (d >= '1' && d <= '9') {
                    why = "a back-reference";
                    return std::nullopt;
                }
                // glibc's extensions in extended syntax.
                switch (d) {
                    case 'w':
                        startAtom();
                        out += "[0-9A-Za-z_]";
                        break;
                    case 'W':
                        startAtom();
                        out += "[^0-9A-Za-z_]";
                        break;
                    case 's':
                        startAtom();
                        // Written out because RE2's own \s leaves out the vertical tab, 0x0b.
                        out += "[\\x09-\\x0d\\x20]";
                        break;
                    case 'S':
                        startAtom();
                        out += "[^\\x09-\\x0d\\x20]";
                        break;
                    case 'b':
                        // An assertion matches no character, so noAtom makes a following repeat an
                        // error.
                        out += "\\b";
                        noAtom();
                        break;
                    case 'B':
                        out += "\\B";
                        noAtom();
                        break;
                    case '`':
                        out += "\\A";
                        noAtom();
                        break;
                    case '\'':
                        out += "\\z";
                        noAtom();
                        break;
                    case '<':
                    case '>':
                        why = "a word-start or word-end anchor";
                        return std::nullopt;
                    default:
                        // Other escapes mean the character itself: "\." gives "\x2e" and "\d" the
                        // letter "d", not a digit class.
                        startAtom();
                        Literal(out, static_cast<unsigned char>(d));
                }
                break;
            }
            case '[': {
                ++k;
                startAtom();
                if (!Bracket(p, k, out, why)) return std::nullopt;
                break;
            }
            case '(':
                if (groups.size() >= kMaxGroupDepth) {
                    why = "groups nested too deep";
                    return std::nullopt;
                }
                groups.push_back(out.size());
                out += "(?:";
                noAtom();
                ++k;
                break;
            case ')':
                ++k;
                if (groups.empty()) {  // an unmatched ')' is an ordinary character
                    startAtom();
                    Literal(out, ')');
                    break;
                }
                out += ')';
                // The closed group becomes the atom as a whole, so a repeat after "(ab)" covers
                // both letters.
                atom = groups.back();
                repeated = false;
                groups.pop_back();
                break;
            case '|':
            case '^':
            case '$':
                out += c;
                noAtom();
                ++k;
                break;
            case '*':
            case '+':
            case '?':
                if (!beforeRepeat()) return std::nullopt;
                out += c;
                repeated = true;
                ++k;
                break;
            case '{':
                ++k;
                if (!beforeRepeat()) return std::nullopt;
                if (!Interval(p, k, out, why)) return std::nullopt;
                repeated = true;
                break;
            case '.':
                startAtom();
                out += '.';
                ++k;
                break;
            default:
                startAtom();
                Literal(out, static_cast<unsigned char>(c));
                ++k;
        }
    }
    if (!groups.empty()) {
        why = "unbalanced parentheses";
        return std::nullopt;
    }
    return out;
}

// Compiles the rules in order of precedence. compiled_[k] belongs to rules_[k], which holds
// because the loop stops at the first failure instead of skipping a rule.
SealRuleMatcher::SealRuleMatcher(std::vector<SealRule> rules) : rules_(std::move(rules)) {
    // Heavier rules come first; at equal weight a rule that includes goes before one that omits,
    // and otherwise the given order stays.
    std::stable_sort(rules_.begin(), rules_.end(), [](const SealRule& a, const SealRule& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return !a.omit && b.omit;
    });
    for (const SealRule& rule : rules_) {
        std::string why;
        const auto translated = TranslatePosixRule(rule.pattern, why);
        if (!translated) {
            refusal_ = "resource seal rule refused: " + why;
            break;
        }
        re2::RE2::Options options;
        // Latin-1 makes each byte one character, so paths that are not valid UTF-8 still match
        // byte by byte.
        options.set_encoding(re2::RE2::Options::EncodingLatin1);
        options.set_max_mem(kRuleMemory);
        // Lets "." match a newline too, which a file name may contain.
        options.set_dot_nl(true);
        options.set_never_capture(true);
        options.set_log_errors(false);
        auto re = std::make_unique<re2::RE2>(*translated, options);
        if (!re->ok()) {
            refusal_ = std::string("resource seal rule refused: ") +
                       (re->error_code() == re2::RE2::ErrorPatternTooLarge ? "too large to match"
                        : re->error_code() == re2::RE2::ErrorRepeatSize
                            ? "repeats too large to match"
                            : "not understood");
            break;
        }
        compiled_.push_back(std::move(re));
        // Noted so that Seals can skip the other including rules, as this one matches whatever the
        // path.
        if (rule.pattern == "^.*" && !rule.omit) catchAll_ = true;
    }
    // Drops the rules compiled before the failure, so Best does not answer from part of the set.
    if (!refusal_.empty()) compiled_.clear();
}

SealRuleMatcher::~SealRuleMatcher() = default;

// The sorted order makes the first match the strongest. The pointer refers into rules_ and is
// valid only as long as the matcher; nullptr means no compiled rule matched.
const SealRule* SealRuleMatcher::Best(std::string_view path) const {
    const re2::StringPiece text(path.data(), path.size());
    for (std::size_t k = 0; k < compiled_.size(); ++k) {
        if (re2::RE2::PartialMatch(text, *compiled_[k])) return &rules_[k];
    }
    return nullptr;
}

// Tests the omitting rules first, since only including rules ahead of the first omitting match can
// outrank it. Say an omitting rule of weight 2000 matches: an including rule of weight 3000 that
// matches still seals the path, one of 1000 does not.
bool SealRuleMatcher::Seals(std::string_view path) const {
    const re2::StringPiece text(path.data(), path.size());
    std::size_t omitted = compiled_.size();
    for (std::size_t k = 0; k < compiled_.size(); ++k) {
        if (rules_[k].omit && re2::RE2::PartialMatch(text, *compiled_[k])) {
            omitted = k;
            break;
        }
    }
    if (omitted == compiled_.size() && catchAll_) return true;
    for (std::size_t k = 0; k < omitted; ++k) {
        if (!rules_[k].omit && re2::RE2::PartialMatch(text, *compiled_[k])) return true;
    }
    return false;
}

}  // namespace pivra
