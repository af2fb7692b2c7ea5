/*
 * Turns the bytes of an .icns file into one 24 x 24 RGBA icon. The file is read whole and split
 * into chunks, the chunks of known types are ranked by how well their size suits the icon, and the
 * first one that decodes is scaled and returned. PNG chunks go through libpng, the older ones
 * through a run-length decoder that takes its alpha from a separate mask chunk. Chunk data are
 * views into the file's bytes, so that buffer must outlive the decoding; the returned icon owns
 * its pixels.
 */
#include "scanner/icns.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "scanner/file_access.h"

namespace pivra {

namespace {

// The caller must make sure that at + 4 bytes exist. Reading through unsigned char keeps bytes
// from 0x80 up from turning negative, so 00 00 01 00 gives 256.
uint32_t BigEndian32(std::string_view s, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Kind {
    std::string_view type;
    // For PNG types this only ranks the candidates, as the real size comes from the PNG itself;
    // for legacy types it is also the size decoded.
    int side;
    bool png;
    std::string_view mask;  // legacy only
};

constexpr Kind kKinds[] = {
    {"icp4", 16, true, {}},      {"icp5", 32, true, {}},      {"icp6", 64, true, {}},
    {"ic11", 32, true, {}},      {"ic12", 64, true, {}},      {"ic07", 128, true, {}},
    {"ic08", 256, true, {}},     {"ic13", 256, true, {}},     {"ic09", 512, true, {}},
    {"ic14", 512, true, {}},     {"ic10", 1024, true, {}},    {"is32", 16, false, "s8mk"},
    {"il32", 32, false, "l8mk"}, {"ih32", 48, false, "h8mk"}, {"it32", 128, false, "t8mk"},
};

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

}  // namespace

std::vector<IcnsChunk> ReadIcnsChunks(std::string_view bytes) {
    std::vector<IcnsChunk> chunks;
    if (bytes.size() < 8 || bytes.substr(0, 4) != "icns") return chunks;
    // The smaller of the real and the declared length rules, so neither a cut file nor bytes after
    // the declared end are read as chunks.
    const std::size_t end = std::min<std::size_t>(bytes.size(), BigEndian32(bytes, 4));
    std::size_t at = 8;
    // A declared total under 8 would make the unsigned end - 8 wrap round to a huge value, so end
    // is tested first.
    while (end >= 8 && at <= end - 8) {
        const uint32_t length = BigEndian32(bytes, at + 4);
        // The length includes the 8-byte header. A length of 0 would leave the loop in place
        // forever, and one under 8 would wrap length - 8 below.
        if (length < 8 || length > end - at) break;
        chunks.push_back({std::string(bytes.substr(at, 4)), bytes.substr(at + 8, length - 8)});
        at += length;
    }
    return chunks;
}

std::optional<RgbaPixels> DecodePng(std::string_view data) {
    if (data.substr(0, kPngSignature.size()) != kPngSignature) return std::nullopt;
    png_image image;
    // libpng's simplified API requires a zeroed struct with the version set before the first read
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Checked before the buffer is sized, so a header alone cannot demand a huge allocation: at
    // the limit it is 2048 x 2048 x 4 bytes, 16 MiB.
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide ||
        image.height > kMaxPngSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format as well
    // as the sides.
    image.format = PNG_FORMAT_RGBA;
    RgbaPixels pixels;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    pixels.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return pixels;
}

std::optional<RgbaPixels> DecodeLegacyRgb(std::string_view data, int side, bool it32,
                                          std::string_view mask) {
    if (side <= 0 || side > 1024) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(side) * side;
    if (it32) {
        if (data.size() < 4) return std::nullopt;
        data.remove_prefix(4);
    }
    RgbaPixels pixels;
    pixels.width = pixels.height = side;
    // Colour bytes are overwritten below; the alpha bytes keep 255 unless a mask replaces them.
    pixels.rgba.assign(count * 4, 255);
    std::size_t at = 0;
    // The channels are stored one after another, all red values first, then green, then blue, and
    // at runs on through the data from one to the next.
    for (int channel = 0; channel < 3; ++channel) {
        std::size_t filled = 0;
        while (filled < count) {
            if (at >= data.size()) return std::nullopt;
            const auto head = static_cast<unsigned char>(data[at++]);
            if (head & 0x80) {
                if (at >= data.size()) return std::nullopt;
                const auto value = static_cast<uint8_t>(data[at++]);
                // A head of 0x80 repeats the value 3 times and 0xFF 130 times; the cap stops a run
                // at the end of the channel.
                const std::size_t run = std::min<std::size_t>(head - 125, count - filled);
                for (std::size_t k = 0; k < run; ++k) pixels.rgba[(filled++) * 4 + channel] = value;
            } else {
                const std::size_t run = std::size_t{head} + 1;
                if (run > data.size() - at) return std::nullopt;
                // Only what still fits is stored, but the whole run is skipped below, so the next
                // channel starts at a count byte and not inside leftover literals.
                const std::size_t kept = std::min(run, count - filled);
                for (std::size_t k = 0; k < kept; ++k) {
                    pixels.rgba[(filled++) * 4 + channel] = static_cast<uint8_t>(data[at + k]);
                }
                at += run;
            }
        }
    }
    // A mask of the wrong size is ignored: the image stays opaque.
    if (mask.size() == count) {
        for (std::size_t k = 0; k < count; ++k)
            pixels.rgba[k * 4 + 3] = static_cast<uint8_t>(mask[k]);
    }
    return pixels;
}

// Averages the box of source pixels that each output pixel covers. A source with no area or too
// few bytes gives a fully transparent image.
RgbaPixels ScaleTo(const RgbaPixels& source, int side) {
    RgbaPixels out;
    out.width = out.height = side;
    out.rgba.assign(static_cast<std::size_t>(side) * side * 4, 0);
    if (source.width <= 0 || source.height <= 0 ||
        source.rgba.size() < static_cast<std::size_t>(source.width) * source.height * 4) {
        return out;
    }
    for (int y = 0; y < side; ++y) {
        // From 32 rows to 24, row 1 covers source row 1 and row 2 covers rows 2 and 3. When
        // enlarging, the box could be empty, so y1 is at least y0 + 1; that also keeps n above 0
        // for the division below.
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * source.height / side);
        const int y1 =
            std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * source.height / side));
        for (int x = 0; x < side; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * source.width / side);
            const int x1 = std::max(
                x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * source.width / side));
            uint64_t sum[4] = {0, 0, 0, 0};
            uint64_t n = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p =
                        &source.rgba[(static_cast<std::size_t>(sy) * source.width + sx) * 4];
                    // Weighting by alpha keeps the hidden colour of transparent pixels from
                    // tinting the result.
                    for (int c = 0; c < 3; ++c) sum[c] += uint64_t{p[c]} * p[3];
                    sum[3] += p[3];
                    ++n;
                }
            }
            uint8_t* q = &out.rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            // A fully transparent box stays at 0, which also avoids dividing by zero.
            if (sum[3] > 0) {
                for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(sum[c] / sum[3]);
            }
            q[3] = static_cast<uint8_t>(sum[3] / n);
        }
    }
    return out;
}

std::optional<IconImage> DecodeIcnsIcon(std::string_view bytes) {
    const std::vector<IcnsChunk> chunks = ReadIcnsChunks(bytes);
    struct Candidate {
        const Kind* kind;
        std::string_view data;
    };
    std::vector<Candidate> candidates;
    for (const auto& chunk : chunks) {
        for (const auto& kind : kKinds) {
            if (chunk.type == kind.type) candidates.push_back({&kind, chunk.data});
        }
    }
    constexpr int kWanted = IconImage::kSide;
    // Smallest at least 24 px first, then the larger of the smaller ones; PNG before legacy.
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            // Sides 16, 128, 32 and 64 come out as 32, 64, 128, 16. Candidates equal in side and
            // encoding keep their file order.
            const bool aBig = a.kind->side >= kWanted;
            const bool bBig = b.kind->side >= kWanted;
            if (aBig != bBig) return aBig;
            if (a.kind->side != b.kind->side) {
                return aBig ? a.kind->side < b.kind->side : a.kind->side > b.kind->side;
            }
            return a.kind->png && !b.kind->png;
        });
    for (const auto& candidate : candidates) {
        std::optional<RgbaPixels> pixels;
        if (candidate.kind->png) {
            pixels = DecodePng(candidate.data);
        } else {
            std::string_view mask;
            // With several masks of the type the last one wins; with none the mask stays empty and
            // the image opaque.
            for (const auto& chunk : chunks) {
                if (chunk.type == candidate.kind->mask) mask = chunk.data;
            }
            pixels = DecodeLegacyRgb(candidate.data, candidate.kind->side,
                                     candidate.kind->type == "it32", mask);
        }
        if (!pixels) continue;
        RgbaPixels scaled = ScaleTo(*pixels, kWanted);
        IconImage icon;
        icon.width = icon.height = kWanted;
        icon.rgba = std::move(scaled.rgba);
        return icon;
    }
    return std::nullopt;
}

std::optional<IconImage> LoadIcnsIcon(const std::string& path) {
    std::string bytes;
    if (ReadRegularFile(path, kMaxIcnsBytes, bytes) != ReadStatus::Ok) return std::nullopt;
    return DecodeIcnsIcon(bytes);
}

}  // namespace pivra
