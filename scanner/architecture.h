#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pivra {

// Which known CPU types a probe has seen.
struct ArchFlags {
    uint8_t x86_64 = 0;
    uint8_t i386 = 0;
    uint8_t arm64 = 0;
};

// The name a CPU type contributes to Architectures ("64bit Intel", ..., "Unknown CPU").
std::string_view CpuTypeName(uint32_t cpuType);

// Reads the Mach-O or universal header at the start of `bytes` (the file's first bytes, or the
// whole file when it is shorter) and returns the Architectures text, setting `flags`:
// slice names joined by ", " for a fat file, the single name for a thin one, "Unknown CPU"
// for any other magic. A header cut short by the end of `bytes` (fewer than 8 bytes, or a
// fat slice table that does not fit) also gives "Unknown CPU" with no flag set.
std::string ReadArchitectures(std::string_view bytes, ArchFlags& flags);

// "Universal", "Intel", "Apple Silicon" or "Unknown" for the flags.
std::string ArchitectureFromFlags(const ArchFlags& flags);

// How many leading bytes of an executable are read: enough for 52,428 slices.
inline constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// Picks the largest non-folder entry of bundlePath/Contents/MacOS/ and reads its header:
// "Binary not found", "Cannot open binary", empty text when the file cannot be read, or the
// ReadArchitectures text.
std::string DetectArchitectures(const std::string& bundlePath, ArchFlags& flags);

}  // namespace pivra
