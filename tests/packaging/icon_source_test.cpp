// The icon's source image: every icon is made from it (ImageMagick on Linux, sips and iconutil
// on macOS), and iconutil's input is 8 bits per channel; a 16-bit source would go through
// conversions nobody checks on a Mac.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

namespace pivra {
namespace {

TEST(IconSource, Is1024SquareRgbaAt8BitsPerChannel) {
    std::ifstream in(PIVRA_ICON_SOURCE, std::ios::binary);
    std::array<unsigned char, 26> head{};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(head.data()), head.size())) << PIVRA_ICON_SOURCE;
    // The signature, then the header chunk: width, height, bit depth, colour type.
    const std::array<unsigned char, 16> start = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    ASSERT_TRUE(std::equal(start.begin(), start.end(), head.begin())) << "not a PNG file";
    auto be32 = [&](int at) {
        return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 |
               uint32_t{head[at + 2]} << 8 | uint32_t{head[at + 3]};
    };
    EXPECT_EQ(be32(16), 1024u);
    EXPECT_EQ(be32(20), 1024u);
    EXPECT_EQ(head[24], 8) << "bits per channel";
    EXPECT_EQ(head[25], 6) << "colour type (6: RGB with alpha)";
}

}  // namespace
}  // namespace pivra
