#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one reader of a slice's SuperBlob and CodeDirectories, strict as Apple's
// CodeDirectory::checkIntegrity: the signature check uses it, and so does the display of
// what a signature says.
namespace pivra::sigcheck {

inline constexpr uint32_t kSpecialInfoPlist = 1;
inline constexpr uint32_t kSpecialRequirements = 2;
inline constexpr uint32_t kSpecialResources = 3;
inline constexpr uint32_t kSpecialTopDirectory = 4;
inline constexpr uint32_t kSpecialEntitlements = 5;
inline constexpr uint32_t kSpecialRepSpecific = 6;
inline constexpr uint32_t kSpecialDerEntitlements = 7;
// Slots 8 to 10 bind launch constraints, 11 library constraints; none goes higher.
inline constexpr uint32_t kMaxSpecialSlot = 11;
inline constexpr std::size_t kCdHashBytes = 20;
inline constexpr uint32_t kFlagAdhoc = 0x2;

// Versions a CodeDirectory may carry: older ones cannot be read, newer than the limit are
// not meant to be understood by readers of today's format.
inline constexpr uint32_t kEarliestDirectoryVersion = 0x20001;
inline constexpr uint32_t kDirectoryCompatibilityLimit = 0x2F000;

struct Directory {
    std::string_view blob;
    uint32_t version = 0;
    uint32_t flags = 0;
    uint32_t hashOffset = 0;
    uint32_t specialSlots = 0;
    uint32_t codeSlots = 0;
    uint64_t codeLimit = 0;
    uint8_t hashType = 0;
    uint8_t hashSize = 0;
    uint8_t pageLog2 = 0;
    const EVP_MD* md = nullptr;
    std::string_view identifier;
    std::string_view teamId;  // empty when the directory names none
    uint32_t runtime = 0;     // 0 when the directory has no runtime version

    std::string_view Slot(int64_t index) const {  // negative: special slots
        return blob.substr(static_cast<std::size_t>(hashOffset + index * hashSize), hashSize);
    }
};

struct Blobs {
    std::vector<std::pair<uint32_t, Directory>> directories;  // slot 0 first
    // What each special slot's hash is taken over when the signature itself holds it: the
    // whole blob, or a wrapper's contents (slots 4 and 6). Slots 1 and 3 bind files.
    std::array<std::optional<std::string_view>, kMaxSpecialSlot + 1> special;
    std::optional<std::string_view> cms;

    const std::optional<std::string_view>& requirements() const {
        return special[kSpecialRequirements];
    }
    const std::optional<std::string_view>& entitlements() const {
        return special[kSpecialEntitlements];
    }
};

// Why a region was refused: broken (malformed, or inconsistent as Apple refuses it) or not
// checked (a format this reader does not understand), with the words for the detail.
struct ParseProblem {
    bool understood = true;  // false: not-checked
    std::string detail;
};

// The SuperBlob's index and every CodeDirectory, each checked for integrity; nullopt with
// `problem` filled when anything lies outside its blob, slot 0 is missing, two directories
// share a hash type, the directories differ in the ad hoc flag, or a version or hash type
// is not understood.
std::optional<Blobs> ParseBlobs(std::string_view region, ParseProblem* problem = nullptr);

std::string Digest(const EVP_MD* md, std::string_view bytes);
bool AllZero(std::string_view bytes);

}  // namespace pivra::sigcheck
