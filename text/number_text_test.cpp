/*
 * Checks number grouping and percentages in both languages against fixed texts.
 */
#include "text/number_text.h"

#include <gtest/gtest.h>

namespace pivra {
namespace {

TEST(NumberText, GroupedAndSharesInEachLanguage) {
    struct Case {
        int64_t n;
        const char* en;
        const char* de;
    };
    // 999 is the largest number without a separator, 1876 takes one, and the seven digits after
    // the minus sign take two.
    const Case counts[] = {{0, "0", "0"},
                           {999, "999", "999"},
                           {1876, "1,876", "1.876"},
                           {-1234567, "-1,234,567", "-1.234.567"}};
    for (const Case& c : counts) {
        EXPECT_EQ(GroupedNumberText(c.n, false), c.en);
        EXPECT_EQ(GroupedNumberText(c.n, true), c.de);
    }
    // The share is 17.388...%, so the last digit shows rounding, not cutting.
    EXPECT_EQ(ShareTextIn(863, 4963, false), "17.4%");
    EXPECT_EQ(ShareTextIn(863, 4963, true), "17,4\u00A0%");
    EXPECT_EQ(ShareTextIn(1, 3, true), "33,3\u00A0%");
    EXPECT_EQ(ShareTextIn(5, 0, false), "0%");
    EXPECT_EQ(ShareTextIn(5, 0, true), "0\u00A0%");
}

}  // namespace
}  // namespace pivra
