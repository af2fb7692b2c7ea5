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
    };
    for (const Order& c : cases) {
        EXPECT_LT(CompareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(CompareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
}

TEST(CompareVersions, EqualVersions) {
    const Order cases[] = {
        {"1.0", "1.0"},  {"1.0", "1.0.0"},   {"2", "2.0.0"},
        {"01.2", "1.2"}, {"1.0-1", "1.0.1"},  // separators are all alike
        {"", ""},        {"1.0.", "1.0"},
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

}  // namespace
}  // namespace pivra
