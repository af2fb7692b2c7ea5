#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pivra::writers {

inline constexpr uint32_t kCpuI386 = 0x00000007;
inline constexpr uint32_t kCpuX86_64 = 0x01000007;
inline constexpr uint32_t kCpuArm64 = 0x0100000C;
inline constexpr uint32_t kCpuArm64e = 0x0200000C;
inline constexpr uint32_t kCpuPowerPc = 0x00000012;
// The CPU subtype of arm64e slices (their CPU type is that of arm64).
inline constexpr uint32_t kSubtypeArm64e = 2;

// Headers only. A thin file: `magic` (its four bytes as written little-endian, so 0xFEEDFACF
// gives CF FA ED FE) then the CPU type little-endian, padded to `totalSize`.
std::string MachOThin(uint32_t cpuType, uint32_t magic = 0xFEEDFACF, std::size_t totalSize = 64);
// A universal file: CA FE BA BE (or `magic` written big-endian), the slice count, one 20-byte
// entry per CPU type, padded to `totalSize` (never cut below the header).
std::string MachOFat(const std::vector<uint32_t>& cpuTypes, uint32_t magic = 0xCAFEBABE,
                     std::size_t totalSize = 0);
// A universal header that claims `sliceCount` slices but holds only `cpuTypes` entries.
std::string FatHeader(uint32_t sliceCount, const std::vector<uint32_t>& cpuTypes);

// A 64-bit executable with a real load-command table. With a signature, LC_CODE_SIGNATURE
// points at it, placed after `codeBytes` of zeros; `declaredOffset` and `declaredSize` replace
// what the command says (to point past the end, for example).
struct MachOSlice {
    MachOSlice() = default;
    MachOSlice(uint32_t cpu, uint32_t subtype, std::optional<std::string> signatureBytes = {})
        : cpuType(cpu), cpuSubtype(subtype), signature(std::move(signatureBytes)) {}

    uint32_t cpuType = kCpuArm64;
    uint32_t cpuSubtype = 0;
    std::optional<std::string> signature;
    std::size_t codeBytes = 4096;
    std::optional<uint32_t> declaredOffset;
    std::optional<uint32_t> declaredSize;
};
std::string MachO64(const MachOSlice& slice);
// A universal file of whole slices, each at a 4 KiB boundary in the given order; with magic
// 0xCAFEBABF its entries have 64-bit offsets and sizes.
std::string Universal(const std::vector<MachOSlice>& slices, uint32_t magic = 0xCAFEBABE);

}  // namespace pivra::writers
