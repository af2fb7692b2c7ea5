/*
 * Feeds sample mdls output to the two parsers and compares the results, covering missing values,
 * error messages and empty output.
 */
#include "scanner/mdls.h"

#include <gtest/gtest.h>

namespace pivra {
namespace {

TEST(Mdls, DateValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"kMDItemLastUsedDate = 2024-03-12 10:11:12 +0000\n", "2024-03-12 10:11:12 +0000"},
        {"kMDItemLastUsedDate = (null)\n", "(null)"},
        {"a = b = c\n", "b"},
        {"x =  \r\n", ""},
        {"/Applications/X.app: could not find /Applications/X.app.\n", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& [output, value] : cases) EXPECT_EQ(ParseMdlsDate(output), value) << output;
}

TEST(Mdls, CountValues) {
    // Parsing stops at the first non-digit, so "+7x" gives 7 and "(null)", with no digit in front,
    // gives 0. The 12 goes unread because that line has no "=".
    const std::pair<const char*, int64_t> cases[] = {
        {"kMDItemUseCount = 42\n", 42},
        {"kMDItemUseCount = -3\n", -3},
        {"kMDItemUseCount = +7x\n", 7},
        {"kMDItemUseCount = (null)\n", 0},
        {"kMDItemUseCount = 99999999999999999999999\n", INT64_MAX},
        {"no equals sign 12\n", 0},
        {"", 0},
    };
    for (const auto& [output, count] : cases) EXPECT_EQ(ParseMdlsCount(output), count) << output;
}

}  // namespace
}  // namespace pivra
