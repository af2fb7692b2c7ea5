#include "updates/version_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra {
namespace {

struct Order {
    const char* older;
    const char* newer;
};

TEST(CompareVersions, OrdersPairsBothWays) {
    const Order cases[] = {
        {"1.0", "1.0.1"},
        {"1.0b2", "1.0"},
        {"1.10", "2.0"},
        {"1.9", "1.10"},
        {"1.0a1", "1.0b1"},
        {"1.0b1", "1.0b2"},
        {"1.0b9", "1.0b10"},
        {"1.0", "1.1"},
        {"123", "124"},
        {"99", "100"},
        {"1.0rc1", "1.0"},
        {"1.0b", "1.0.1"},
        {"2.3 (4567)", "2.3 (4568)"},
        {"4567", "4600"},
        {"1.0-beta", "1.0.1"},
        {"0.9", "1"},
        // Digit runs longer than any integer type.
        {"1.99999999999999999999999", "1.100000000000000000000000"},
        {"1.0", "1.0.0.1"},
        // Everything from a dash on is not part of the version.
        {"1.0-2", "1.0.1"},
        {"1.0-1", "1.0.1"},
        {"1.0b-9", "1.0"},
        // Symbols belong to letter runs, so a "+" tail is a pre-release of the shorter text.
        {"1.0+5", "1.0"},
        {"1.0~rc1", "1.0"},
        // The shorter text is padded before the parts are compared.
        {"1.0b1", "1.0.0"},
        {"1.1", "1.1.0.1"},
        {"1.1a", "1.1.0"},
    };
    for (const Order& c : cases) {
        EXPECT_LT(CompareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(CompareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
}

TEST(CompareVersions, EqualVersions) {
    const Order cases[] = {
        {"1.0", "1.0"},  {"1.0", "1.0.0"},   {"2", "2.0.0"},
        {"01.2", "1.2"}, {"1.0 5", "1.0_5"},  // separators are all alike
        {"", ""},        {"1.0.", "1.0"},
        // A dash ends the version: an installed 1.0 is not told to update to 1.0-2.
        {"1.0-2", "1.0"}, {"1.0-beta3", "1.0"}, {"2.1-1-2", "2.1"},
        {"1.0 (5)", "1.0 (5)"},
    };
    for (const Order& c : cases) {
        EXPECT_EQ(CompareVersions(c.older, c.newer), 0) << c.older << " == " << c.newer;
        EXPECT_EQ(CompareVersions(c.newer, c.older), 0) << c.newer << " == " << c.older;
    }
}

TEST(CompareVersions, LongTextsStayLinear) {
    const std::string a(100'000, '9');
    std::string b = a;
    b.back() = '8';
    EXPECT_GT(CompareVersions(a, b), 0);
    const std::string dots(100'000, '.');
    EXPECT_EQ(CompareVersions(dots, dots), 0);
}

TEST(CompareVersions, StaysConsistentOnOddTexts) {
    // Texts with leading separators or dashes: the order must still be antisymmetric.
    const char* texts[] = {"-1", ".1", "-", ".", " 1", "1", "a", "1a", "a1", "", "-a", "_"};
    for (const char* a : texts) {
        EXPECT_EQ(CompareVersions(a, a), 0) << a;
        for (const char* b : texts) {
            EXPECT_EQ(CompareVersions(a, b), -CompareVersions(b, a)) << a << " vs " << b;
        }
    }
}

// Pairs in Semantic Versioning order, including semver.org's own precedence example.
TEST(CompareSemanticVersions, OrdersPairsBothWays) {
    const Order cases[] = {
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta", "1.0.0-beta.2"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"3.1.0-beta.2", "3.1.0"},
        {"3.1.0-rc.1", "3.1.0"},
        {"3.0.9", "3.1.0-beta.1"},
        {"1.9.0", "1.10.0"},
        {"1.0.0", "2.0.0-alpha"},
        {"1.0.0-9", "1.0.0-a"},       // numbers below words
        {"1.0.0-A", "1.0.0-a"},       // words in ASCII order
        {"1.0.0-x.7.z", "1.0.0-x.7.z.1"},
        {"v1.2.3", "1.2.4"},
        {"1.2", "1.2.1"},
        {"1.0.0-alpha+zzz", "1.0.0-alpha.1+aaa"},
        {"1.99999999999999999999.0", "1.100000000000000000000.0"},
    };
    for (const Order& c : cases) {
        EXPECT_LT(CompareSemanticVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(CompareSemanticVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
}

TEST(CompareSemanticVersions, EqualVersions) {
    const Order cases[] = {
        {"1.0.0+20130313144700", "1.0.0"},
        {"1.0.0+build.1", "1.0.0+build.2"},
        {"1.0.0-beta+exp.sha.5114f85", "1.0.0-beta"},
        {"v2.0.0", "2.0.0"},
        {"2.0", "2.0.0"},
        {"1.0.0-rc.01", "1.0.0-rc.1"},
    };
    for (const Order& c : cases) {
        EXPECT_EQ(CompareSemanticVersions(c.older, c.newer), 0) << c.older << " == " << c.newer;
        EXPECT_EQ(CompareSemanticVersions(c.newer, c.older), 0) << c.newer << " == " << c.older;
    }
}

// A text that is no semantic version falls back to the Sparkle order.
TEST(CompareSemanticVersions, OtherTextsFollowTheSparkleOrder) {
    const char* texts[] = {"1.2.3.4", "1.0 (55)", "1.0.0-", "1.0.0+", "1.0.0-beta..1", "abc", "",
                           "1.0.0-beta_1"};
    for (const char* a : texts) {
        for (const char* b : {"1.0.0", "1.2.3.5"}) {
            EXPECT_EQ(CompareSemanticVersions(a, b), CompareVersions(a, b)) << a << " vs " << b;
        }
    }
}

}  // namespace
}  // namespace pivra
