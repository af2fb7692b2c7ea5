// The .icns reader and decoders on arbitrary icon bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/icns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Every chunk lies inside the file.
    for (const pivra::IcnsChunk& chunk : pivra::ReadIcnsChunks(bytes)) {
        FUZZ_CHECK(chunk.type.size() == 4);
        FUZZ_CHECK(chunk.data.data() >= bytes.data() + 8);
        FUZZ_CHECK(chunk.data.data() + chunk.data.size() <= bytes.data() + bytes.size());
    }

    const std::optional<pivra::IconImage> icon = pivra::DecodeIcnsIcon(bytes);
    if (icon) {
        FUZZ_CHECK(icon->width == pivra::IconImage::kSide);
        FUZZ_CHECK(icon->height == pivra::IconImage::kSide);
        FUZZ_CHECK(icon->rgba.size() == 4u * icon->width * icon->height);
    }

    // The run-length decoder on its own, with a side and form taken from the first byte, so
    // the fuzzer reaches it without building a whole container.
    if (size >= 1) {
        static constexpr int kSides[] = {16, 32, 48, 128};
        const int side = kSides[data[0] & 3];
        const bool it32 = (data[0] & 4) != 0;
        const std::string_view rest = bytes.substr(1);
        const std::size_t maskBytes = static_cast<std::size_t>(side) * side;
        const std::string_view mask = (data[0] & 8) && rest.size() >= maskBytes
                                          ? rest.substr(rest.size() - maskBytes)
                                          : std::string_view();
        const auto pixels = pivra::DecodeLegacyRgb(rest, side, it32, mask);
        if (pixels) {
            FUZZ_CHECK(pixels->width == side && pixels->height == side);
            FUZZ_CHECK(pixels->rgba.size() == 4u * side * side);
            const pivra::RgbaPixels small = pivra::ScaleTo(*pixels, pivra::IconImage::kSide);
            FUZZ_CHECK(small.rgba.size() == 4u * 24 * 24);
        }
    }
    return 0;
}
