/*
 * Encodes pixels as PNG through libpng's simplified API or as run-length coded legacy icon data,
 * and wraps either in an icns container. The builder gathers finished chunks in body_, in call
 * order, and the file header is added only when the bytes are asked for.
 */
#include "bundle_writers/image_writer.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "bundle_writers/bytes.h"

namespace pivra::writers {

std::string PngFromRgba(int width, int height, const std::vector<uint8_t>& rgba) {
    // Widening before the multiplication keeps large sides from overflowing int.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return {};
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the size needed; a row stride of 0 means tightly
    // packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        return {};
    }
    // The second call sets size to the bytes really written.
    out.resize(size);
    return out;
}

std::string PngBytes(int width, int height, Rgba colour) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t k = 0; k < pixels.size(); k += 4) {
        std::memcpy(&pixels[k], colour.data(), 4);
    }
    return PngFromRgba(width, height, pixels);
}

// Codes red, green and blue one after another; alpha is left out and travels in the mask chunk.
std::string LegacyRgbData(int side, Rgba colour, bool it32) {
    std::string out;
    if (it32) out.append(4, '\0');
    const std::size_t count = static_cast<std::size_t>(side) * side;
    for (int channel = 0; channel < 3; ++channel) {
        std::size_t left = count;
        while (left >= 3) {
            const std::size_t run = std::min<std::size_t>(left, 130);
            // Codes 128 to 255 stand for runs of 3 to 130. A side of 16 has 256 pixels per
            // channel: 130 and 126, coded 255 and 251.
            out += static_cast<char>(run + 125);
            out += static_cast<char>(colour[channel]);
            left -= run;
        }
        if (left > 0) {
            // One or two leftover pixels are too short for a run, so they follow as literals after
            // their count less one.
            out += static_cast<char>(left - 1);
            out.append(left, static_cast<char>(colour[channel]));
        }
    }
    return out;
}

IcnsBuilder& IcnsBuilder::Chunk(std::string_view type, std::string_view data) {
    // The length field counts the 8 header bytes too: 100 data bytes give 108.
    return RawChunk(type, static_cast<uint32_t>(data.size() + 8), data);
}

IcnsBuilder& IcnsBuilder::Png(std::string_view type, int side, Rgba colour) {
    return Chunk(type, PngBytes(side, side, colour));
}

IcnsBuilder& IcnsBuilder::Legacy(std::string_view type, int side, Rgba colour) {
    Chunk(type, LegacyRgbData(side, colour, type == "it32"));
    const std::string mask(static_cast<std::size_t>(side) * side, static_cast<char>(colour[3]));
    // Any type other than the first three gets the t8mk mask.
    const std::string_view maskType = type == "is32"   ? "s8mk"
                                      : type == "il32" ? "l8mk"
                                      : type == "ih32" ? "h8mk"
                                                       : "t8mk";
    return Chunk(maskType, mask);
}

IcnsBuilder& IcnsBuilder::RawChunk(std::string_view type, uint32_t declaredLength,
                                   std::string_view data) {
    // A longer type is cut to four characters; a shorter one is not padded and would shift the
    // length field.
    body_.append(type.substr(0, 4));
    PutBig32(body_, declaredLength);
    body_.append(data);
    return *this;
}

std::string IcnsBuilder::Bytes() const {
    std::string out = "icns";
    // The total covers this header as well. body_ stays untouched, so chunks can still be added
    // afterwards.
    PutBig32(out, static_cast<uint32_t>(body_.size() + 8));
    return out + body_;
}

}  // namespace pivra::writers
