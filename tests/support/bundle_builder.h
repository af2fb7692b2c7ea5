#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_writers/image_writer.h"
#include "bundle_writers/macho_writer.h"
#include "bundle_writers/plist_writer.h"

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
// The file's bytes; "" when it cannot be read (tests compare it with what they expect).
std::string ReadFile(const std::string& path);
void MakeSymlink(const std::string& target, const std::string& link);
void MakeFifo(const std::string& path);
// A chain of `depth` nested folders named `name` below `root`, with `fileBytes` bytes in a
// file "f" at the bottom; works past the system's path length limit.
void MakeFolderChain(const std::string& root, int depth, const std::string& name = "d",
                     std::size_t fileBytes = 0);

// The writers of bundle parts, under the names the tests use.
using writers::FatHeader;
using writers::IcnsBuilder;
using writers::kCpuArm64;
using writers::kCpuArm64e;
using writers::kCpuI386;
using writers::kCpuX86_64;
using writers::LegacyRgbData;
using writers::MachOFat;
using writers::MachOThin;
using writers::PlistBuilder;
using writers::PngBytes;
using writers::Rgba;

// tests/fixtures/<relative>
std::string FixturePath(const std::string& relative);
// Writes the cut executable tests/fixtures/codesign/<fixture>.sparse at `path`, at its full
// size but without storing the zeros.
void WriteCutExecutable(const std::string& path, const std::string& fixture);

// One CPU type: a thin file; more: a universal one.
void WriteMachO(const std::string& path, const std::vector<uint32_t>& cpuTypes);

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
