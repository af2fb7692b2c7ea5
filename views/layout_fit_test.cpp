/*
 * Checks FitRow in two ways: a table of rows with exact expected boxes, and one crowded row where
 * just the absence of overlap counts.
 */
#include "views/layout_fit.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pivra {

// GoogleTest finds this by argument-dependent lookup, so it must stay in Box's namespace; failures
// then print coordinates instead of raw bytes.
void PrintTo(const Box& b, std::ostream* out) {
    *out << "{" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << "}";
}

namespace {

struct FitCase {
    const char* name;
    std::vector<Box> row;
    std::vector<int> need;
    int left, right;
    std::vector<Box> expected;
};

// In the "no further" case the second box grows to 180 and would end at 300, past 230. 230 - 180 =
// 50 lies left of the first box's end, so it stops at 110, ends at 290 and pushes the third there.
TEST(FitRow, GrowsInPlaceThenLeftThenPushes) {
    const FitCase cases[] = {
        {"fits: nothing moves",
         {{10, 4, 150, 40}, {180, 12, 200, 24}},
         {134, 200},
         10,
         790,
         {{10, 4, 150, 40}, {180, 12, 200, 24}}},
        {"grows to the right into free room",
         {{440, 10, 150, 30}, {640, 10, 144, 30}},
         {163, 150},
         10,
         790,
         {{440, 10, 163, 30}, {640, 10, 150, 30}}},
        {"the last control stays inside the right edge",
         {{440, 10, 150, 30}, {640, 10, 140, 30}},
         {163, 156},
         10,
         790,
         {{440, 10, 163, 30}, {634, 10, 156, 30}}},
        {"a control laid out past the edge may keep that edge",
         {{640, 10, 153, 30}},
         {156},
         10,
         790,
         {{637, 10, 156, 30}}},
        {"moves left up to the previous control, no further",
         {{10, 0, 100, 20}, {120, 0, 100, 20}, {230, 0, 50, 20}},
         {100, 180, 50},
         10,
         300,
         {{10, 0, 100, 20}, {110, 0, 180, 20}, {290, 0, 50, 20}}},
        {"alone against the window's edge",
         {{320, 10, 170, 30}},
         {187},
         10,
         490,
         {{303, 10, 187, 30}}},
        {"never narrower than laid out", {{10, 0, 190, 25}}, {120}, 10, 790, {{10, 0, 190, 25}}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(FitRow(c.row, c.need, c.left, c.right), c.expected) << c.name;
    }
}

TEST(FitRow, NoTwoControlsOverlapAfterFitting) {
    const std::vector<Box> row = {{10, 4, 170, 40},
                                  {180, 12, 200, 24},
                                  {390, 10, 32, 32},
                                  {440, 10, 150, 30},
                                  {640, 10, 153, 30}};
    // The first box now ends at 250 and the push runs on to the last one: the boxes start at 10,
    // 250, 450, 482 and 712.
    const auto fitted = FitRow(row, {240, 200, 32, 230, 170}, 10, 790);
    for (std::size_t i = 0; i + 1 < fitted.size(); ++i) {
        EXPECT_LE(fitted[i].Right(), fitted[i + 1].x) << i;
    }
}

}  // namespace
}  // namespace pivra
