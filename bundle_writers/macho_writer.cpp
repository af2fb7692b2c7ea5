/*
 * Builds Mach-O files in memory, either bare headers or whole executables with an optional
 * signature. Thin headers are written little-endian and universal ones big-endian. Universal lays
 * out slices made by MachO64, while FatHeader patches the output of MachOFat.
 */
#include "bundle_writers/macho_writer.h"

#include "bundle_writers/bytes.h"

namespace pivra::writers {

std::string MachOThin(uint32_t cpuType, uint32_t magic, std::size_t totalSize) {
    std::string out;
    PutLittle32(out, magic);
    PutLittle32(out, cpuType);
    PutLittle32(out, 3);  // cpu subtype
    PutLittle32(out, 2);  // MH_EXECUTE
    if (out.size() < totalSize) out.resize(totalSize, '\0');
    return out;
}

std::string MachOFat(const std::vector<uint32_t>& cpuTypes, uint32_t magic, std::size_t totalSize) {
    std::string out;
    PutBig32(out, magic);
    PutBig32(out, static_cast<uint32_t>(cpuTypes.size()));
    for (std::size_t k = 0; k < cpuTypes.size(); ++k) {
        PutBig32(out, cpuTypes[k]);
        PutBig32(out, 0);                                      // subtype
        // Only a claim: no slice is written there, and the file may end before it. Two CPU types
        // without padding give 8 + 2 * 20 = 48 bytes.
        PutBig32(out, static_cast<uint32_t>(4096 * (k + 1)));  // offset
        PutBig32(out, 4096);                                   // size
        PutBig32(out, 12);                                     // align
    }
    if (out.size() < totalSize) out.resize(totalSize, '\0');
    return out;
}

std::string FatHeader(uint32_t sliceCount, const std::vector<uint32_t>& cpuTypes) {
    std::string out = MachOFat(cpuTypes);
    // The count sits at byte 4, right after the magic.
    SetBig32(out, 4, sliceCount);
    return out;
}

std::string MachO64(const MachOSlice& slice) {
    constexpr uint32_t kHeaderBytes = 32;
    constexpr uint32_t kCodeSignatureCommand = 0x1D;
    const bool signed_ = slice.signature.has_value();
    std::string out;
    PutLittle32(out, 0xFEEDFACF);
    PutLittle32(out, slice.cpuType);
    PutLittle32(out, slice.cpuSubtype);
    PutLittle32(out, 2);  // MH_EXECUTE
    // The command count and the total command size, which must match the single 16-byte command
    // written below.
    PutLittle32(out, signed_ ? 1 : 0);
    PutLittle32(out, signed_ ? 16 : 0);
    PutLittle32(out, 0x00200085);  // NOUNDEFS | DYLDLINK | TWOLEVEL | PIE
    PutLittle32(out, 0);
    // codeBytes counts from the start of the file, header included. The minimum of 48 keeps the
    // command from being cut by the resize, and rounding to 16 turns 50 into 64.
    std::size_t end = std::max<std::size_t>(kHeaderBytes + 16, slice.codeBytes);
    end = (end + 15) / 16 * 16;
    if (signed_) {
        PutLittle32(out, kCodeSignatureCommand);
        PutLittle32(out, 16);
        // Declared values change only what the command says; the signature itself still lands at
        // end.
        PutLittle32(out, slice.declaredOffset.value_or(static_cast<uint32_t>(end)));
        PutLittle32(out,
                    slice.declaredSize.value_or(static_cast<uint32_t>(slice.signature->size())));
    }
    out.resize(end, '\0');
    if (signed_) out += *slice.signature;
    return out;
}

std::string Universal(const std::vector<MachOSlice>& slices, uint32_t magic) {
    const bool wide = magic == 0xCAFEBABF;
    std::vector<std::string> bodies;
    // Built first, because the entries need each body's size.
    for (const auto& s : slices) bodies.push_back(MachO64(s));
    std::string out;
    PutBig32(out, magic);
    PutBig32(out, static_cast<uint32_t>(slices.size()));
    // The header and its entries must fit in these 4096 bytes, or the resize below would cut them.
    std::size_t offset = 4096;
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        offsets.push_back(offset);
        PutBig32(out, slices[k].cpuType);
        PutBig32(out, slices[k].cpuSubtype);
        // The upper half of a 64-bit big-endian field, so offsets and sizes must still fit 32
        // bits.
        if (wide) PutBig32(out, 0);
        PutBig32(out, static_cast<uint32_t>(offset));
        if (wide) PutBig32(out, 0);
        PutBig32(out, static_cast<uint32_t>(bodies[k].size()));
        PutBig32(out, 12);
        if (wide) PutBig32(out, 0);  // reserved
        // Rounds up to the next boundary: a body of 4196 bytes takes 8192, which puts the second
        // slice at 12288.
        offset += (bodies[k].size() + 4095) / 4096 * 4096;
    }
    for (std::size_t k = 0; k < slices.size(); ++k) {
        // Fills the gap before each slice with zeros; nothing is added after the last one.
        out.resize(offsets[k], '\0');
        out += bodies[k];
    }
    return out;
}

}  // namespace pivra::writers
