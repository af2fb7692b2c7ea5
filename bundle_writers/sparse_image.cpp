/*
 * Turns the bytes of a cut file into checked pieces, then into a full-size file or string. Loading
 * reads the file whole and passes it to the parser, which refuses any piece that doesn't fit the
 * declared size. Both output functions rely on that check and don't repeat it, so an image built
 * by hand must keep the same rule. Where pieces overlap, the later one wins.
 */
#include "bundle_writers/sparse_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pivra::writers {

namespace {

// Least significant byte first: 2C 01 00 00 gives 300. When too few bytes are left, neither `at`
// nor `out` changes.
bool Little(std::string_view in, std::size_t& at, int bytes, uint64_t& out) {
    if (in.size() < at || in.size() - at < static_cast<std::size_t>(bytes)) return false;
    out = 0;
    for (int k = bytes - 1; k >= 0; --k) {
        out = (out << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(k)]);
    }
    at += static_cast<std::size_t>(bytes);
    return true;
}

}  // namespace

std::optional<SparseImage> ParseSparseImage(std::string_view cut) {
    if (cut.substr(0, 8) != "PVSPARSE") return std::nullopt;
    std::size_t at = 8;
    SparseImage image;
    uint64_t count = 0;
    if (!Little(cut, at, 8, image.size) || !Little(cut, at, 4, count)) return std::nullopt;
    for (uint64_t k = 0; k < count; ++k) {
        SparsePiece piece;
        uint64_t length = 0;
        if (!Little(cut, at, 8, piece.offset) || !Little(cut, at, 4, length)) return std::nullopt;
        // Compared by subtraction because offset + length could wrap around. With size 100 and
        // offset 90, a length of 10 passes and 11 is refused.
        if (cut.size() - at < length || piece.offset > image.size ||
            image.size - piece.offset < length) {
            return std::nullopt;
        }
        piece.bytes = std::string(cut.substr(at, length));
        at += length;
        image.pieces.push_back(std::move(piece));
    }
    return image;
}

bool WriteSparseFile(const std::string& path, const SparseImage& image) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(image.size)) == 0;
    for (const auto& piece : image.pieces) {
        std::size_t done = 0;
        while (ok && done < piece.bytes.size()) {
            const ssize_t n = ::pwrite(fd, piece.bytes.data() + done, piece.bytes.size() - done,
                                       static_cast<off_t>(piece.offset + done));
            // Zero counts as failure too, or the loop would never advance.
            if (n <= 0)
                ok = false;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    // Closing comes first so the descriptor is released even after a failed write.
    return ::close(fd) == 0 && ok;
}

std::string FlattenSparseImage(const SparseImage& image, uint64_t maxBytes) {
    if (image.size > maxBytes) return {};
    std::string out(static_cast<std::size_t>(image.size), '\0');
    for (const auto& piece : image.pieces) {
        out.replace(static_cast<std::size_t>(piece.offset), piece.bytes.size(), piece.bytes);
    }
    return out;
}

std::optional<SparseImage> LoadSparseImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return ParseSparseImage(bytes.str());
}

}  // namespace pivra::writers
