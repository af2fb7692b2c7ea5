#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The embedded code signature of a Mach-O executable, read without the macOS tools: the
// slice, the LC_CODE_SIGNATURE region, its SuperBlob (CodeDirectory, requirements,
// entitlements, CMS signature) and the CMS certificates and times. Nothing is verified: the
// facts are what the signature says, as `codesign -d` shows them.
namespace pivra {

// Random access to a file's bytes, so that only the parts read are read.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `length` bytes at `offset`, or nullopt (past the end, or the read failed).
    virtual std::optional<std::string> Read(uint64_t offset, std::size_t length) = 0;
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    std::optional<std::string> Read(uint64_t offset, std::size_t length) override;

  private:
    std::string_view bytes_;
};

// Bounds on what one executable may make us read.
inline constexpr std::size_t kMaxSignatureBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxLoadCommandBytes = 1024 * 1024;
inline constexpr uint32_t kMaxUniversalSlices = 64;

struct SliceHeader {
    uint32_t cpuType = 0;
    uint32_t cpuSubtype = 0;
};
// The slice an Apple-silicon Mac runs: arm64, then arm64e, then x86_64, then the first.
// nullopt for an empty list.
std::optional<std::size_t> PickSlice(const std::vector<SliceHeader>& slices);
// "x86_64", "arm64", "arm64e", "i386", "ppc", ... as codesign names architectures.
std::string ArchitectureName(uint32_t cpuType, uint32_t cpuSubtype);

enum class EmbeddedStatus {
    NotMachO,   // no Mach-O or universal magic (a script, for example)
    Unsigned,   // the chosen slice has no LC_CODE_SIGNATURE
    Signed,     // `region` holds the signature bytes
    Malformed,  // a header, table or range that does not fit
};
struct EmbeddedSignature {
    EmbeddedStatus status = EmbeddedStatus::NotMachO;
    bool universal = false;
    std::vector<std::string> architectures;  // every slice, in file order
    std::string region;
};
EmbeddedSignature ReadEmbeddedSignature(ByteSource& file);
// The signature region of the one slice at [base, base + size), and where it starts in the
// slice.
EmbeddedStatus ReadSliceSignature(ByteSource& file, uint64_t base, uint64_t size,
                                  std::string& region, uint64_t* regionOffset = nullptr);

struct CodeDirectory {
    uint32_t version = 0;
    uint32_t length = 0;
    uint32_t flags = 0;
    uint32_t specialSlots = 0;
    uint32_t codeSlots = 0;
    uint8_t hashSize = 0;
    uint8_t hashType = 0;
    uint8_t pageSizeLog2 = 0;
    std::string identifier;
    std::string teamId;    // empty when the directory names none
    uint32_t runtime = 0;  // 0 when the directory has no runtime version
};

struct SignatureBlobs {
    CodeDirectory codeDirectory;
    std::vector<uint8_t> hashTypes;  // of every CodeDirectory, in slot order
    std::optional<std::string> entitlements;
    std::optional<uint32_t> requirementCount;
    uint32_t requirementsSize = 0;
    std::optional<std::string> cms;  // the CMS blob's DER, possibly empty (ad hoc)
};
// nullopt when the SuperBlob or a blob it indexes lies outside the region, or no readable
// CodeDirectory is there.
std::optional<SignatureBlobs> ParseSuperBlob(std::string_view region);

struct SealedResources {
    int version = 1;
    std::size_t rules = 0;
    std::size_t files = 0;
};

// Everything the two `codesign -d` reports say about one bundle, gathered from its files.
struct BundleSignature {
    std::string bundlePath;
    std::string executablePath;
    // The real tool's error line when the executable cannot be read; empty otherwise.
    std::string error;
    EmbeddedSignature embedded;
    std::optional<std::size_t> infoPlistEntries;
    std::optional<SealedResources> sealedResources;
    bool ticketStapled = false;
};

// `codesign -dvvv BUNDLE` as the real tool prints it (standard output and error joined).
std::string CodesignDisplayReport(const BundleSignature& bundle);
// `codesign -d --entitlements :- BUNDLE`: the Executable line and the stored entitlements.
std::string CodesignEntitlementsReport(const BundleSignature& bundle);

// A local time as codesign prints it: "Oct 22, 2026 at 10:53:36 AM".
std::string CodesignTimeText(std::time_t when);

}  // namespace pivra
