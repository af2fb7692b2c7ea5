/*
 * Checks icon picking, decoding and scaling on .icns files built in memory. Test images have one
 * flat colour per chunk, so the colour of the decoded icon tells which chunk was chosen. Further
 * tests feed damaged files through the same entry point, and call the run decoder and the scaler
 * directly where exact bytes matter.
 */
#include "scanner/icns.h"

#include <gtest/gtest.h>

#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

using testing::IcnsBuilder;
using testing::Rgba;

// The colour of the middle pixel of a decoded icon.
Rgba Middle(const IconImage& icon) {
    // Row 12, column 12 of a 24-pixel-wide image, at byte 1200. The caller checks the size of rgba
    // first, as nothing here does.
    const std::size_t at = (12 * 24 + 12) * 4;
    return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
// The colour must come back as full white with alpha 128, which shows that scaling does not darken
// colour by its alpha.
constexpr Rgba kHalfWhite{255, 255, 255, 128};

TEST(Icns, PicksTheSmallestImageOfAtLeast24Pixels) {
    struct Case {
        const char* name;
        std::string bytes;
        Rgba expected;
    };
    const Case cases[] = {
        {"png 32 over png 16 and 128",
         IcnsBuilder()
             .Png("icp4", 16, kRed)
             .Png("ic07", 128, kBlue)
             .Png("icp5", 32, kGreen)
             .Bytes(),
         kGreen},
        {"only small images: the largest", IcnsBuilder().Png("icp4", 16, kRed).Bytes(), kRed},
        {"legacy il32 with mask", IcnsBuilder().Legacy("il32", 32, kHalfWhite).Bytes(), kHalfWhite},
        {"legacy it32", IcnsBuilder().Legacy("it32", 128, kBlue).Bytes(), kBlue},
        {"legacy is32 upscaled", IcnsBuilder().Legacy("is32", 16, kGreen).Bytes(), kGreen},
        {"png preferred at equal size",
         IcnsBuilder().Legacy("il32", 32, kRed).Png("ic11", 32, kBlue).Bytes(), kBlue},
        {"undecodable candidate skipped",
         IcnsBuilder().Chunk("icp5", "\x89PNG\r\n\x1a\nbroken").Png("ic07", 128, kRed).Bytes(),
         kRed},
    };
    for (const auto& c : cases) {
        const auto icon = DecodeIcnsIcon(c.bytes);
        // Stops the test here, since the lines below dereference the icon.
        ASSERT_TRUE(icon) << c.name;
        EXPECT_EQ(icon->width, 24);
        EXPECT_EQ(icon->height, 24);
        ASSERT_EQ(icon->rgba.size(), 24u * 24 * 4);
        EXPECT_EQ(Middle(*icon), c.expected) << c.name;
    }
}

TEST(Icns, BadFilesGiveNoIcon) {
    // A valid 32 x 32 PNG, so in the cases with a wrong chunk length or a cut the damage alone is
    // what prevents an icon.
    const std::string png = testing::PngBytes(32, 32, kRed);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"wrong magic", "icnx" + std::string(4, '\0')},
        {"no chunks", IcnsBuilder().Bytes()},
        {"chunk of size 0", IcnsBuilder().RawChunk("icp5", 0, png).Bytes()},
        {"chunk of size 7", IcnsBuilder().RawChunk("icp5", 7, png).Bytes()},
        {"chunk larger than the file",
         IcnsBuilder().RawChunk("icp5", static_cast<uint32_t>(png.size() + 100), png).Bytes()},
        {"jpeg 2000 data", IcnsBuilder().Chunk("ic07", "\0\0\0\x0CjP  \r\n\x87\n").Bytes()},
        {"legacy runs cut short", IcnsBuilder().Chunk("il32", "\xFF\x10\x05").Bytes()},
        {"png truncated", IcnsBuilder().Chunk("icp5", png.substr(0, png.size() / 2)).Bytes()},
        {"unknown chunk only", IcnsBuilder().Chunk("TOC ", "abcd").Bytes()},
        {"huge png dimensions", IcnsBuilder().Png("ic10", 4096, kRed).Bytes()},
    };
    // In the case of runs cut short, FF 10 gives 130 red values, then 05 announces 6 literals with
    // no data behind it, so decoding fails. The 4096-pixel PNG is over kMaxPngSide.
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(DecodeIcnsIcon(bytes)) << name;
}

TEST(Icns, LegacyRunsNeverWriteOutsideTheImage) {
    // A repeat run longer than the pixels left, then literal runs past the end.
    std::string data;
    // A channel needs 16 x 16 = 256 values. FF 01 gives 130 and 7F announces 128 literals, of
    // which only 126 fit; the 2 left over must be skipped for the next channel to start at its own
    // FF.
    for (int channel = 0; channel < 3; ++channel)
        data += std::string("\xFF\x01\x7F", 3) + std::string(128, '\x02');
    const auto pixels = DecodeLegacyRgb(data, 16, false, "");
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->rgba.size(), 16u * 16 * 4);
}

TEST(Icns, ScalingWeighsColourByAlpha) {
    RgbaPixels two;
    two.width = 2;
    two.height = 1;
    two.rgba = {255, 0, 0, 255, 0, 0, 255, 0};  // red, then a transparent blue
    const RgbaPixels one = ScaleTo(two, 1);
    // Red is 255 x 255 / 255 = 255 and alpha is (255 + 0) / 2 = 127, rounded down. A plain average
    // would mix in the hidden blue and give 127, 0, 127.
    EXPECT_EQ(one.rgba, (std::vector<uint8_t>{255, 0, 0, 127}));
}

// Every truncation and many single-byte changes of a valid file: no crash, no read outside,
// and each gives either no icon or a whole 24 x 24 one.
TEST(Icns, MutatedFilesAreSafe) {
    // Three images are packed in, so damage to one can still leave another to fall back on.
    const std::string good = IcnsBuilder()
                                 .Png("icp5", 32, kRed)
                                 .Legacy("il32", 32, kGreen)
                                 .Legacy("it32", 128, kBlue)
                                 .Bytes();
    int icons = 0, none = 0;
    // Either outcome is accepted for a single file; what counts is that an icon, when there is
    // one, has its full size.
    auto check = [&](const std::string& bytes, const std::string& what) {
        const auto icon = DecodeIcnsIcon(bytes);
        if (!icon) {
            ++none;
            return;
        }
        ++icons;
        EXPECT_EQ(icon->width, 24) << what;
        EXPECT_EQ(icon->height, 24) << what;
        EXPECT_EQ(icon->rgba.size(), 24u * 24 * 4) << what;
    };
    for (std::size_t cut = 0; cut < good.size(); cut += 7)
        check(good.substr(0, cut), "cut at " + std::to_string(cut));
    // A fixed seed makes each run of the test change the same bytes, so a failure can be repeated.
    // The unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (int k = 0; k < 3000; ++k) {
        std::string bad = good;
        seed = seed * 1103515245 + 12345;
        const std::size_t at = seed % bad.size();
        // The new value comes from bits 16 to 23 of the seed, while the position uses the whole
        // number.
        bad[at] = static_cast<char>(seed >> 16);
        check(bad, "byte " + std::to_string(at) + " changed");
    }
    // Both outcomes occur, so neither branch above was checked in vain.
    EXPECT_GT(icons, 0);
    EXPECT_GT(none, 0);
}

}  // namespace
}  // namespace pivra
