#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of a resource seal: POSIX extended regular expressions over paths, written by
// whoever signed the bundle. They are matched by RE2, whose time is linear in the path and
// whose memory is capped per rule, after translating each rule's syntax the way glibc's
// regcomp reads it. A rule that cannot be translated is refused, never guessed at.
namespace re2 {
class RE2;
}

namespace pivra {

// Sane sizes for one seal's rules; nothing here protects a particular engine.
inline constexpr std::size_t kMaxRules = 256;
inline constexpr std::size_t kMaxRuleBytes = 1024;
// What RE2 may use for one rule (program and state cache together). A state cache that
// fills is flushed and rebuilt, or the match falls back to the slower linear simulation.
inline constexpr int64_t kRuleMemory = 64 * 1024;
// RE2's own ceiling on a counted repeat.
inline constexpr int kMaxRuleRepeat = 1000;

// The rule in RE2 syntax (Latin-1, a byte per character, as regcomp in the C locale), or
// nullopt with `why`: "a back-reference", "an interval over 1000", "a word-start anchor",
// "unbalanced parentheses", ...
std::optional<std::string> TranslatePosixRule(std::string_view pattern, std::string& why);

struct SealRule {
    std::string pattern;  // as the seal writes it
    double weight = 1;
    bool omit = false;      // files it matches are left out of the seal
    bool optional = false;  // files it matches may be missing
    bool plainTrue = false;  // written as `true` rather than as a dictionary
};

// The heaviest rule matching a path. Every rule is translated and compiled up front, so a
// seal holding one that cannot be is refused whatever the bundle holds.
class SealRuleMatcher {
  public:
    explicit SealRuleMatcher(std::vector<SealRule> rules);
    ~SealRuleMatcher();
    SealRuleMatcher(const SealRuleMatcher&) = delete;
    SealRuleMatcher& operator=(const SealRuleMatcher&) = delete;

    // Empty, or why a rule was refused ("resource seal rule refused: a back-reference").
    const std::string& Refusal() const { return refusal_; }
    // The heaviest rule matching `path` (at equal weight, one that seals before one that
    // omits), or null. Nothing matches while a rule is refused.
    const SealRule* Best(std::string_view path) const;
    // Whether the heaviest rule matching `path` seals it, without trying rules that cannot
    // change the answer: unless a rule that omits matches, only whether any rule matches
    // counts (and a catch-all settles that); if one does, only the rules weighing as much.
    bool Seals(std::string_view path) const;

  private:
    std::vector<SealRule> rules_;  // heaviest first
    std::vector<std::unique_ptr<re2::RE2>> compiled_;
    std::string refusal_;
    bool catchAll_ = false;  // a rule that seals everything
};

}  // namespace pivra
