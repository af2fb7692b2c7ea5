/*
 * Pins the worker count at its limits and the way a record is filled from gathered facts.
 */
#include "scanner/scan_data.h"

#include <gtest/gtest.h>

namespace pivra {
namespace {

TEST(WorkerCountTest, HalfTheProcessorsBetweenTwoAndSixteen) {
    // The rows sit on the edges: 5 and 31 show the halving rounding down, 32 and 33 the cap, 0 the
    // lower bound.
    const std::pair<int64_t, int64_t> cases[] = {{1, 2},  {2, 2},   {3, 2},   {4, 2},  {5, 2},
                                                 {6, 3},  {8, 4},   {31, 15}, {32, 16},
                                                 {33, 16}, {64, 16}, {0, 2}};
    for (const auto& [processors, workers] : cases) {
        EXPECT_EQ(WorkerCountFor(processors), workers) << processors;
    }
}

TEST(AppRecordTest, TypeWordsAndRowPart) {
    EXPECT_STREQ(AppTypeWord(0), "Desktop App");
    EXPECT_STREQ(AppTypeWord(1), "Menu Bar App");
    EXPECT_STREQ(AppTypeWord(2), "Background App");
    EXPECT_STREQ(AppTypeWord(3), "Unknown");
    // A code on either side of the range 0 to 2 gives "Unknown".
    EXPECT_STREQ(AppTypeWord(-1), "Unknown");
    AppFacts f;
    f.DisplayName = "Mail";
    f.Version = "16.0";
    f.Architecture = "Universal";
    f.InstallDate = "2025-01-02 03:04:05";
    f.Size = 1234;
    f.AppTypeCode = 1;
    const AppRecord r = MakeRecord(f);
    EXPECT_EQ(r.DisplayName, "Mail");
    EXPECT_EQ(r.Version, "16.0");
    // The record holds the word for code 1, while the other row fields are copied as they are.
    EXPECT_EQ(r.AppType, "Menu Bar App");
    EXPECT_EQ(r.Architecture, "Universal");
    EXPECT_EQ(r.InstallDate, "2025-01-02 03:04:05");
    EXPECT_EQ(r.Size, 1234);
    EXPECT_EQ(r.Facts.DisplayName, "Mail");
}

}  // namespace
}  // namespace pivra
