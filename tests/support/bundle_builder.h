#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Builds app bundles and their parts in a temporary folder for tests and benchmarks.
namespace pivra::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(std::string_view relative) const;

  private:
    std::string path_;
};

// File-system helpers; each fails the current test (ADD_FAILURE) when the call fails.
void MakeDirs(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);  // parents made as needed
void MakeSymlink(const std::string& target, const std::string& link);
void MakeFifo(const std::string& path);
// A chain of `depth` nested folders named `name` below `root`, with `fileBytes` bytes in a
// file "f" at the bottom; works past the system's path length limit.
void MakeFolderChain(const std::string& root, int depth, const std::string& name = "d",
                     std::size_t fileBytes = 0);

// A property-list dictionary built key by key.
class PlistBuilder {
  public:
    PlistBuilder();
    ~PlistBuilder();
    PlistBuilder(const PlistBuilder& other);
    PlistBuilder& operator=(const PlistBuilder& other);

    PlistBuilder& String(const std::string& key, const std::string& value);
    PlistBuilder& Bool(const std::string& key, bool value);
    PlistBuilder& Integer(const std::string& key, int64_t value);
    PlistBuilder& Real(const std::string& key, double value);
    PlistBuilder& Strings(const std::string& key, const std::vector<std::string>& values);
    PlistBuilder& Integers(const std::string& key, const std::vector<int64_t>& values);
    PlistBuilder& Dict(const std::string& key, const PlistBuilder& value);
    PlistBuilder& Data(const std::string& key, std::string_view bytes);

    std::string Xml() const;
    std::string Binary() const;

  private:
    void* dict_;  // plist_t
};

// Mach-O headers. A thin file: `magic` (its four bytes as written little-endian, so
// 0xFEEDFACF gives CF FA ED FE) then the CPU type little-endian, padded to `totalSize`.
std::string MachOThin(uint32_t cpuType, uint32_t magic = 0xFEEDFACF, std::size_t totalSize = 64);
// A universal file: CA FE BA BE (or `magic` written big-endian), the slice count, one 20-byte
// entry per CPU type, padded to `totalSize` (never cut below the header).
std::string MachOFat(const std::vector<uint32_t>& cpuTypes, uint32_t magic = 0xCAFEBABE,
                     std::size_t totalSize = 0);
// A universal header that claims `sliceCount` slices but holds only `cpuTypes` entries.
std::string FatHeader(uint32_t sliceCount, const std::vector<uint32_t>& cpuTypes);
// One CPU type: a thin file; more: a universal one.
void WriteMachO(const std::string& path, const std::vector<uint32_t>& cpuTypes);

inline constexpr uint32_t kCpuI386 = 0x00000007;
inline constexpr uint32_t kCpuX86_64 = 0x01000007;
inline constexpr uint32_t kCpuArm64 = 0x0100000C;
inline constexpr uint32_t kCpuArm64e = 0x0200000C;

using Rgba = std::array<uint8_t, 4>;

// A PNG of one colour.
std::string PngBytes(int width, int height, Rgba colour);
// Legacy icon data of one colour (run-length coded per channel; it32 with its 4-byte prefix).
std::string LegacyRgbData(int side, Rgba colour, bool it32 = false);

// An .icns file built chunk by chunk.
class IcnsBuilder {
  public:
    IcnsBuilder& Chunk(std::string_view type, std::string_view data);
    IcnsBuilder& Png(std::string_view type, int side, Rgba colour);
    // A legacy chunk (is32, il32, ih32, it32) and its mask of the colour's alpha.
    IcnsBuilder& Legacy(std::string_view type, int side, Rgba colour);
    // A chunk header whose length field says `declaredLength`, followed by `data`.
    IcnsBuilder& RawChunk(std::string_view type, uint32_t declaredLength, std::string_view data);
    std::string Bytes() const;

  private:
    std::string body_;
};

// A bundle folder `name` (e.g. "Foo.app") in `parent`, written by Build().
class BundleBuilder {
  public:
    BundleBuilder(std::string parent, std::string name);

    // Info.plist keys; written as XML unless BinaryInfo() is set. RawInfo replaces the file.
    PlistBuilder& info() { return info_; }
    BundleBuilder& Info(const std::string& key, const std::string& value);
    BundleBuilder& InfoBool(const std::string& key, bool value);
    BundleBuilder& InfoInt(const std::string& key, int64_t value);
    BundleBuilder& InfoStrings(const std::string& key, const std::vector<std::string>& values);
    BundleBuilder& InfoInts(const std::string& key, const std::vector<int64_t>& values);
    BundleBuilder& BinaryInfo(bool binary = true);
    BundleBuilder& RawInfo(std::string bytes);
    BundleBuilder& NoInfo();

    // Contents/MacOS/<name>
    BundleBuilder& Executable(const std::string& name, std::string bytes);
    BundleBuilder& MachO(const std::string& name, const std::vector<uint32_t>& cpuTypes);
    // Contents/Resources/<fileName>
    BundleBuilder& Icon(const std::string& fileName, std::string bytes);
    BundleBuilder& Receipt(std::string bytes = "receipt");
    // Contents/Library/LaunchAgents/<fileName>
    BundleBuilder& LaunchAgent(const std::string& fileName, std::string bytes);
    // Any file below the bundle folder.
    BundleBuilder& File(const std::string& relative, std::string bytes);

    const std::string& path() const { return path_; }
    // Writes the bundle and returns its path (no trailing "/").
    std::string Build() const;

  private:
    std::string path_;
    PlistBuilder info_;
    bool binary_ = false;
    bool writeInfo_ = true;
    std::string rawInfo_;
    bool useRaw_ = false;
    std::vector<std::pair<std::string, std::string>> files_;
};

// Runs `body` on a thread with a worker's 1 MiB stack and waits for it; false when the thread
// could not start.
bool RunOnWorkerStack(const std::function<void()>& body, std::size_t stackBytes = 1024 * 1024);

// A launch-agent property list naming a label and a program path.
std::string LaunchAgentPlist(const std::string& label, const std::string& program);

}  // namespace pivra::testing
