/*
 * Turns the first bytes of an executable into a list of CPU names and a one-word summary.
 * DetectArchitectures picks the largest candidate in the bundle's MacOS folder, reads its leading
 * bytes and hands them to ReadArchitectures, which names each slice and marks the known types in
 * the caller's ArchFlags. ArchitectureFromFlags then reduces those flags to the summary, so it has
 * to run after the probe. Flags are set but not cleared here, so a caller starts with a fresh
 * ArchFlags.
 */
#include "scanner/architecture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "scanner/file_access.h"

namespace pivra {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t LittleEndian32(const unsigned char* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// arm64e (0x0200000C) has a name in CpuTypeName but sets no flag, so a file with that slice alone
// is summed up as "Unknown".
void Note(uint32_t cpuType, ArchFlags& flags) {
    if (cpuType == 0x00000007) flags.i386 = 1;
    if (cpuType == 0x01000007) flags.x86_64 = 1;
    if (cpuType == 0x0100000C) flags.arm64 = 1;
}

}  // namespace

std::string_view CpuTypeName(uint32_t cpuType) {
    switch (cpuType) {
        case 0x00000007:
            return "32bit Intel";
        case 0x01000007:
            return "64bit Intel";
        case 0x0100000C:
            return "Apple Silicon";
        case 0x0200000C:
            return "Apple Silicon (Extended arm64e)";
        default:
            return "Unknown CPU";
    }
}

std::string ReadArchitectures(std::string_view bytes, ArchFlags& flags) {
    constexpr std::string_view kUnknown = "Unknown CPU";
    if (bytes.size() < 8) return std::string(kUnknown);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint32_t magic = LittleEndian32(p);
    // The bytes CA FE BA BE read as 0xBEBAFECA here. Count and table are read big-endian under
    // either value.
    if (magic == 0xBEBAFECA || magic == 0xCAFEBABE) {
        // As a signed number, 0xFFFFFFFF is -1 and ends as empty text.
        const auto slices = static_cast<int32_t>(BigEndian32(p + 4));
        if (slices <= 0) return {};
        // 64-bit arithmetic keeps the sum from wrapping: 2^31-1 slices need 42,949,672,948 bytes.
        const uint64_t needed = 8 + 20 * static_cast<uint64_t>(slices);
        if (needed > bytes.size()) return std::string(kUnknown);
        // Names are checked before any flag is set, so a cut table sets none.
        std::string text;
        for (int32_t k = 0; k < slices; ++k) {
            const uint32_t cpu = BigEndian32(p + 8 + 20 * static_cast<uint64_t>(k));
            if (k > 0) text += ", ";
            text += CpuTypeName(cpu);
            Note(cpu, flags);
        }
        return text;
    }
    if (magic == 0xFEEDFACE || magic == 0xCEFAEDFE || magic == 0xFEEDFACF || magic == 0xCFFAEDFE) {
        const uint32_t cpu = LittleEndian32(p + 4);
        Note(cpu, flags);
        return std::string(CpuTypeName(cpu));
    }
    return std::string(kUnknown);
}

std::string ArchitectureFromFlags(const ArchFlags& flags) {
    // The order decides mixed files: arm64 with i386 gives "Apple Silicon".
    if (flags.x86_64 && flags.arm64) return "Universal";
    if (flags.x86_64) return "Intel";
    if (flags.arm64) return "Apple Silicon";
    if (flags.i386) return "Intel";
    return "Unknown";
}

std::string DetectArchitectures(const std::string& bundlePath, ArchFlags& flags) {
    const std::string folder = bundlePath + "/Contents/MacOS/";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return "Binary not found";
    std::string best;
    int64_t bestSize = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat own {};
        // Looks at the entry itself, so a link to a folder gets past the folder test and is left
        // to PathSize.
        if (::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(own.st_mode)) continue;
        // Links count as files and are measured by what they lead to; a link to a folder
        // or to nothing has no size.
        const int64_t size = PathSize(folder + name);
        // Starting from 0 with a strict test skips entries without size; on a tie the first one
        // listed stays.
        if (size > bestSize) {
            bestSize = size;
            best = name;
        }
    }
    ::closedir(dir);
    if (best.empty()) return "Binary not found";
    std::string header;
    switch (ReadFilePrefix(folder + best, kMaxHeaderBytes, header)) {
        case PrefixStatus::CannotOpen:
            return "Cannot open binary";
        case PrefixStatus::ReadError:
            return {};
        case PrefixStatus::Ok:
            break;
    }
    return ReadArchitectures(header, flags);
}

}  // namespace pivra
