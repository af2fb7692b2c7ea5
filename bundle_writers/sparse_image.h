#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Executables cut down to the parts a test reads (tests/fixtures/codesign/cut.py): pieces at
// their offsets in a file of the original size, zeros everywhere else.
namespace pivra::writers {

struct SparsePiece {
    uint64_t offset = 0;
    std::string bytes;
};
struct SparseImage {
    uint64_t size = 0;
    std::vector<SparsePiece> pieces;
};

// Reads the cut format; nullopt when it is malformed or a piece lies past the size.
std::optional<SparseImage> ParseSparseImage(std::string_view cut);
// Writes the file at its full size without storing the zeros (ftruncate, then the pieces).
bool WriteSparseFile(const std::string& path, const SparseImage& image);
// The whole file in memory; empty when it is larger than `maxBytes`.
std::string FlattenSparseImage(const SparseImage& image, uint64_t maxBytes);
// Reads a cut file from disk.
std::optional<SparseImage> LoadSparseImage(const std::string& path);

}  // namespace pivra::writers
