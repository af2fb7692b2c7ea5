#include "scanner/seal_rules.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <string>
#include <vector>

namespace pivra {
namespace {

// What regcomp accepts is translated, and what it refuses (or RE2 cannot do) is refused,
// each with its reason.
TEST(SealRules, TranslatesOrRefusesWithAReason) {
    struct Case {
        const char* pattern;
        const char* translated;  // null: refused
        const char* why;
    };
    const Case cases[] = {
        {"^.*", "^.*", ""},
        {"^Resources/", "^Resources/", ""},
        {"^(.*/)?\\.DS_Store$", "^(?:.*/)?\\x2eDS_Store$", ""},
        // regcomp reads "{,n}" as "{0,n}" and "{,}" as "*".
        {"x{,3}", "x{0,3}", ""},
        {"x{,}", "x{0,}", ""},
        {"x{2}", "x{2}", ""},
        {"x{2,}", "x{2,}", ""},
        // A repeat of a repeat, which regcomp takes, is grouped for RE2.
        {"a**", "(?:a*)*", ""},
        {"a+{2}", "(?:a+){2}", ""},
        // In brackets a backslash is itself, a leading ']' a member, classes stay.
        {"[\\]", "[\\x5c]", ""},
        {"[]a]", "[\\x5da]", ""},
        {"[^/]", "[^/]", ""},
        {"[a-z-]", "[a-z\\x2d]", ""},
        {"[[:alpha:][.-.]]", "[[:alpha:]\\x2d]", ""},
        // An unmatched ')' is an ordinary character; an escaped ordinary one is itself.
        {"a)", "a\\x29", ""},
        {"\\d", "d", ""},
        {"\\w\\s", "[0-9A-Za-z_][\\x09-\\x0d\\x20]", ""},
        {"\\`a\\'", "\\Aa\\z", ""},
        {"(a)\\1", nullptr, "a back-reference"},
        {"\\<a", nullptr, "a word-start or word-end anchor"},
        {"x{,32767}", nullptr, "an interval over 1000"},
        {"x{1001,}", nullptr, "an interval over 1000"},
        {"x{99999999999,}", nullptr, "an interval over 1000"},
        {"x{3,2}", nullptr, "an interval whose bounds are reversed"},
        {"x{3", nullptr, "an unfinished interval"},
        {"x{a}", nullptr, "a malformed interval"},
        {"x{}", nullptr, "a malformed interval"},
        {"*a", nullptr, "a repeat of nothing"},
        {"(*a)", nullptr, "a repeat of nothing"},
        {"a|+", nullptr, "a repeat of nothing"},
        {"^*", nullptr, "a repeat of nothing"},
        {"{1}", nullptr, "a repeat of nothing"},
        {"(a", nullptr, "unbalanced parentheses"},
        {"a\\", nullptr, "a trailing backslash"},
        {"[a", nullptr, "an unfinished bracket expression"},
        {"[z-a]", nullptr, "a range that runs backwards"},
        {"[[:nope:]]", nullptr, "an unknown character class"},
        {"[[.ab.]]", nullptr, "a collating element of more than one character"},
        {"[a-c-e]", nullptr, "a misplaced hyphen in brackets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string why;
        const auto out = TranslatePosixRule(c.pattern, why);
        if (c.translated == nullptr) {
            EXPECT_FALSE(out.has_value()) << *out;
        } else {
            ASSERT_TRUE(out.has_value()) << why;
            EXPECT_EQ(*out, c.translated);
        }
        EXPECT_EQ(why, c.why);
    }
    std::string why;
    EXPECT_FALSE(TranslatePosixRule(std::string(kMaxRuleBytes + 1, 'a'), why));
    EXPECT_EQ(why, "longer than 1024 bytes");
}

// The translation matches exactly what glibc's regcomp matches, on the rules codesign writes
// and on the odd corners of the syntax.
TEST(SealRules, MatchesWhatRegcompMatches) {
    const std::vector<std::string> patterns = {
        "^.*",
        "^Resources/",
        "^Resources/.*\\.lproj/",
        "^Resources/.*\\.lproj/locversion.plist$",
        "^(.*/)?\\.DS_Store$",
        "^Info\\.plist$",
        "^(Frameworks|SharedFrameworks|PlugIns|Plug-ins|XPCServices|Helpers|MacOS|Library/"
        "(Automator|Spotlight|LoginItems))/",
        "^[^/]+$",
        "^.*\\.lproj/",
        "x{,2}y",
        "a**b",
        "(ab|a)(c|bcd)$",
        "[]a-]",
        "[\\]x",
        "[[:digit:]]{2,}",
        "\\w+\\.txt$",
        "\\bf",
        "a|",
        "()b",
        "^$",
        "a^b",
        "\\`Res",
        "txt\\'",
        "[^[:alnum:]]",
        "a{0}b",
        "\xc3\xa9",
        ".lproj",
    };
    const std::vector<std::string> paths = {
        "",
        "Info.plist",
        "Info.plistx",
        "PkgInfo",
        "Resources/a.txt",
        "Resources/en.lproj/locversion.plist",
        "Resources/en.lproj/Main.nib",
        "Resources/d/.DS_Store",
        ".DS_Store",
        "MacOS/App",
        "Frameworks/A.framework",
        "Library/LoginItems/Helper.app",
        "xxy",
        "xxxy",
        "aab",
        "b",
        "abcd",
        "abc",
        "]",
        "\\x",
        "12",
        "file_1.txt",
        "a/f",
        "ab",
        "caf\xc3\xa9",
        "a\nb",
        "Resources\n/",
    };
    for (const std::string& p : patterns) {
        SCOPED_TRACE(p);
        regex_t posix;
        ASSERT_EQ(regcomp(&posix, p.c_str(), REG_EXTENDED | REG_NOSUB), 0);
        SealRule rule;
        rule.pattern = p;
        const SealRuleMatcher matcher({rule});
        ASSERT_EQ(matcher.Refusal(), "");
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            const bool expected = regexec(&posix, path.c_str(), 0, nullptr, 0) == 0;
            EXPECT_EQ(matcher.Best(path) != nullptr, expected);
        }
        regfree(&posix);
    }
}

// The heaviest matching rule wins; at equal weight the one that seals, so a tie never
// hides a file.
TEST(SealRules, TheHeaviestRuleWins) {
    std::vector<SealRule> rules(4);
    rules[0].pattern = "^.*";
    rules[1].pattern = "^Resources/";
    rules[1].weight = 20;
    rules[2].pattern = "^(.*/)?\\.DS_Store$";
    rules[2].weight = 2000;
    rules[2].omit = true;
    rules[3].pattern = "^Resources/x";
    rules[3].weight = 20;
    rules[3].omit = true;
    const SealRuleMatcher matcher(rules);
    struct Case {
        const char* path;
        const char* rule;
    };
    for (const Case& c : std::vector<Case>{{"MacOS/App", "^.*"},
                                          {"Resources/a", "^Resources/"},
                                          {"Resources/x", "^Resources/"},
                                          {"Resources/.DS_Store", "^(.*/)?\\.DS_Store$"}}) {
        SCOPED_TRACE(c.path);
        const SealRule* best = matcher.Best(c.path);
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(best->pattern, c.rule);
        EXPECT_EQ(matcher.Seals(c.path), !best->omit);
    }
    // Without a catch-all a path no rule matches is not sealed; a sealing rule heavier than
    // a matching omission still seals.
    std::vector<SealRule> partial(rules.begin() + 1, rules.end());
    partial.push_back(SealRule{"^Resources/keep/\\.DS_Store$", 3000});
    const SealRuleMatcher some(partial);
    EXPECT_FALSE(some.Seals("MacOS/App"));
    EXPECT_TRUE(some.Seals("Resources/a"));
    EXPECT_FALSE(some.Seals("Resources/b/.DS_Store"));
    EXPECT_TRUE(some.Seals("Resources/keep/.DS_Store"));
    // One rule that cannot be used refuses the whole set: a set missing a rule could seal
    // less than it says.
    rules.push_back(SealRule{"(a)\\1"});
    const SealRuleMatcher refused(rules);
    EXPECT_EQ(refused.Refusal(), "resource seal rule refused: a back-reference");
    EXPECT_EQ(refused.Best("MacOS/App"), nullptr);
}

// Rules RE2 could not hold within its per-rule memory are refused, not run unbounded.
TEST(SealRules, RulesTooLargeToMatchAreRefused) {
    struct Case {
        std::string pattern;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"((x{,40}){,40}){,40}", "resource seal rule refused: repeats too large to match"},
        {"(.|..|...|....){1000}", "resource seal rule refused: too large to match"},
        {"x{,1000}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const SealRuleMatcher matcher({SealRule{c.pattern}});
        EXPECT_EQ(matcher.Refusal(), c.refusal);
    }
}

}  // namespace
}  // namespace pivra
