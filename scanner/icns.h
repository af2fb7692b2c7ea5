#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/app_record.h"

namespace pivra {

// One element of an .icns file.
struct IcnsChunk {
    std::string type;       // four characters
    std::string_view data;  // the chunk's bytes after its 8-byte header
};

// The chunks of an .icns file, in file order. Reading stops at a chunk whose length is under
// 8 (0 included) or runs past the end of the file or of the declared total length.
std::vector<IcnsChunk> ReadIcnsChunks(std::string_view bytes);

// Straight (not premultiplied) RGBA pixels, row-major.
struct RgbaPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// A PNG through libpng; nullopt for anything else or a side over kMaxPngSide.
inline constexpr int kMaxPngSide = 2048;
std::optional<RgbaPixels> DecodePng(std::string_view data);

// A legacy RGB chunk (is32, il32, ih32, it32): per channel, runs of literal bytes (a count
// byte under 0x80, then count + 1 bytes) or of one repeated byte (count byte - 125 times).
// it32 data starts with four bytes of 0. `mask` is the 8-bit alpha chunk, or empty for none.
std::optional<RgbaPixels> DecodeLegacyRgb(std::string_view data, int side, bool it32,
                                          std::string_view mask);

// The image scaled into `side` x `side` by averaging (alpha-weighted) the covered pixels.
RgbaPixels ScaleTo(const RgbaPixels& source, int side);

// The 24x24 icon of an .icns file: the smallest PNG (ic07-ic14, icp4-icp6) or legacy RGB
// (is32/il32/ih32/it32 with their masks) image of at least 24 px, else the largest smaller
// one; the next candidate is tried when one does not decode. nullopt when none decodes.
std::optional<IconImage> DecodeIcnsIcon(std::string_view bytes);

// The file read (a regular file of at most kMaxIcnsBytes) and decoded.
inline constexpr std::size_t kMaxIcnsBytes = 32 * 1024 * 1024;
std::optional<IconImage> LoadIcnsIcon(const std::string& path);

}  // namespace pivra
