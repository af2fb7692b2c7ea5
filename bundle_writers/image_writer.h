#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::writers {

using Rgba = std::array<uint8_t, 4>;

// A PNG of RGBA rows (width * height * 4 bytes); empty when libpng refuses.
std::string PngFromRgba(int width, int height, const std::vector<uint8_t>& rgba);
// A PNG of one colour.
std::string PngBytes(int width, int height, Rgba colour);
// Legacy icon data of one colour (run-length coded per channel; it32 with its 4-byte prefix).
std::string LegacyRgbData(int side, Rgba colour, bool it32 = false);

// An .icns file built chunk by chunk.
class IcnsBuilder {
  public:
    IcnsBuilder& Chunk(std::string_view type, std::string_view data);
    IcnsBuilder& Png(std::string_view type, int side, Rgba colour);
    // A legacy chunk (is32, il32, ih32, it32) and its mask of the colour's alpha.
    IcnsBuilder& Legacy(std::string_view type, int side, Rgba colour);
    // A chunk header whose length field says `declaredLength`, followed by `data`.
    IcnsBuilder& RawChunk(std::string_view type, uint32_t declaredLength, std::string_view data);
    std::string Bytes() const;

  private:
    std::string body_;
};

}  // namespace pivra::writers
