/*
 * Pins the exact characters the two decimal formatters produce: first with tables of chosen
 * doubles, then under a locale whose separator is a comma, and last against std::to_chars on
 * pseudo-random values. The comparison is compiled only where <charconv> is included. The locale
 * is a setting of the whole process, so that test saves the old one first and sets it again at its
 * end.
 */
#include "text/decimal_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#if !defined(__APPLE__)
#include <charconv>
#endif

namespace pivra {
namespace {

TEST(DecimalTextTest, ShortestTexts) {
    // Length decides the notation: 0.0001 takes six characters in fixed form and "1e-04" five, so
    // scientific wins, while 0.001 and "1e-03" tie at five and stay fixed. The literal
    // 9007199254740993 has no double of its own and is already ...992 before it is formatted.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {123456.0, "123456"},
        {1e21, "1e+21"},
        {1.5e22, "1.5e+22"},
        {1e-5, "1e-05"},
        {0.0001, "1e-04"},
        {0.001, "0.001"},
        {65743984798562792.0, "65743984798562792"},  // a whole number: exact digits
        {1.25e-7, "1.25e-07"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9007199254740993.0, "9007199254740992"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {1.5e-310, "1.5e-310"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
        {1e10, "1e+10"},     // the first two-digit exponent
        {1.5e-10, "1.5e-10"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortestDecimalText(c.value), c.text) << c.text;
}

TEST(DecimalTextTest, FixedTexts) {
    // A tie needs a value that is exact in binary, and it goes to the even digit: 0.25 gives 0.2,
    // 2.5 gives 2. The double nearest 0.05 lies slightly above it and rounds up; the one nearest
    // 0.35 lies slightly below and rounds down.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.0, 1, "0.0"},
        {100.0, 1, "100.0"},
        {33.333333, 1, "33.3"},
        {66.66666, 1, "66.7"},
        {0.05, 1, "0.1"},
        {0.25, 1, "0.2"},  // 0.25 is a tie
        {0.35, 1, "0.3"},
        {2.5, 0, "2"},
        {-1.25, 1, "-1.2"},
        {12.345, 2, "12.35"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixedDecimalText(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    }
}

// A German number locale must not turn the point into a comma.
TEST(DecimalTextTest, PointUnderACommaLocale) {
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = nullptr;
    for (const char* name : names) {
        if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    }
    // A failed setlocale changes nothing, so there is no locale to restore when skipping here.
    if (set == nullptr) GTEST_SKIP() << "no German locale installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(ShortestDecimalText(2.5), "2.5");
    EXPECT_EQ(FixedDecimalText(2.25, 1), "2.2");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

#if !defined(__APPLE__)
// Where the library has it, std::to_chars is the reference, over values of every magnitude.
TEST(DecimalTextTest, AgreesWithToChars) {
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_int_distribution<int> share(0, 100000);
    for (int k = 0; k < 10000; ++k) {
        uint64_t b = bits(random);
        double value = 0;
        // Random bits read as a double spread the values over all exponents; the few that form
        // infinity or NaN are skipped next.
        std::memcpy(&value, &b, sizeof value);
        if (!std::isfinite(value)) continue;
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        // std::to_chars writes no terminating zero, so the text ends at r.ptr.
        ASSERT_EQ(ShortestDecimalText(value), std::string(buf, r.ptr)) << b;

        // Shares as the summary computes them.
        const double percent = share(random) / 1000.0 * 1.1;
        r = std::to_chars(buf, buf + sizeof buf, percent, std::chars_format::fixed, 1);
        ASSERT_EQ(FixedDecimalText(percent, 1), std::string(buf, r.ptr)) << percent;
    }
}
#endif

}  // namespace
}  // namespace pivra
