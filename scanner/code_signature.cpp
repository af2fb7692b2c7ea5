/*
 * Extracts the code signature from a Mach-O file and prints its facts in the form of the codesign
 * reports. ReadEmbeddedSignature chooses one slice and passes its range to ReadSliceSignature,
 * which walks the load commands and copies out the signature region. The report functions start
 * from a BundleSignature that the caller has filled; they have ParseSuperBlob decode the region
 * through ErrorOrUnsigned, then format the result. Damaged input travels as a status or an empty
 * optional, and the reports turn it into an error line.
 */
#include "scanner/code_signature.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "scanner/byte_reader.h"
#include "scanner/cms_reader.h"
#include "scanner/signature_check_slice.h"

namespace pivra {

namespace {

// The universal magics are compared with a big-endian read and the Mach-O ones with a
// little-endian read. A slice stored big-endian, such as PowerPC code, matches neither Mach-O
// value and is reported as NotMachO.
constexpr uint32_t kFatMagic = 0xCAFEBABE;
constexpr uint32_t kFatMagic64 = 0xCAFEBABF;
constexpr uint32_t kMachO32 = 0xFEEDFACE;
constexpr uint32_t kMachO64 = 0xFEEDFACF;
constexpr uint32_t kLoadCodeSignature = 0x1D;

constexpr uint32_t kCpuX86_64 = 0x01000007;
constexpr uint32_t kCpuArm64 = 0x0100000C;
constexpr uint32_t kCpuArm64e = 0x0200000C;  // as some tables name arm64e
constexpr uint32_t kSubtypeArm64e = 2;

constexpr uint32_t kAdhocFlag = 0x2;

// arm64e appears either as a CPU type of its own or as arm64 with subtype 2. The top byte of the
// subtype holds flag bits and is masked off: 0x80000002 becomes 2.
bool IsArm64e(const SliceHeader& s) {
    return s.cpuType == kCpuArm64e ||
           (s.cpuType == kCpuArm64 && (s.cpuSubtype & 0x00FFFFFF) == kSubtypeArm64e);
}
bool IsArm64(const SliceHeader& s) {
    return s.cpuType == kCpuArm64 && !IsArm64e(s);
}

}  // namespace

// Offsets inside the slice are relative to `base`, not to the file. `region` and `regionOffset`
// are written on the Signed path alone, so on other results the caller's values stay as they were.
EmbeddedStatus ReadSliceSignature(ByteSource& file, uint64_t base, uint64_t size,
                                  std::string& region, uint64_t* regionOffset) {
    const auto head = file.Read(base, static_cast<std::size_t>(std::min<uint64_t>(size, 32)));
    // 28 bytes is the 32-bit header, and the fields read below end at byte 24, so the dereferences
    // hold. A 64-bit slice of 28 to 31 bytes passes here and is refused by the size check that
    // follows.
    if (!head || head->size() < 28) return EmbeddedStatus::Malformed;
    const ByteReader header(*head);
    const uint32_t magic = *header.Little32(0);
    if (magic != kMachO32 && magic != kMachO64) return EmbeddedStatus::NotMachO;
    const uint64_t headerBytes = magic == kMachO64 ? 32 : 28;
    const uint32_t count = *header.Little32(16);
    const uint32_t commandBytes = *header.Little32(20);
    if (commandBytes > kMaxLoadCommandBytes || headerBytes + commandBytes > size) {
        return EmbeddedStatus::Malformed;
    }
    const auto commands = file.Read(base + headerBytes, commandBytes);
    if (!commands) return EmbeddedStatus::Malformed;
    const ByteReader table(*commands);
    uint64_t at = 0;
    // Each command is at least 8 bytes long, so the walk ends within the table.
    for (uint32_t k = 0; k < count; ++k) {
        // The count comes from the file. If it claims more commands than the table holds, the read
        // at the end of the table gives no value and the slice is Malformed.
        const auto cmd = table.Little32(at);
        const auto cmdSize = table.Little32(at + 4);
        if (!cmd || !cmdSize || *cmdSize < 8 || !table.Contains(at, *cmdSize)) {
            return EmbeddedStatus::Malformed;
        }
        // The first signature command decides the result; later commands are not looked at.
        if (*cmd == kLoadCodeSignature) {
            const auto offset = table.Little32(at + 8);
            const auto length = table.Little32(at + 12);
            // A command shorter than 16 bytes has no room for both fields, and the two reads above
            // would have taken bytes of the next command.
            if (!offset || !length || *cmdSize < 16) return EmbeddedStatus::Malformed;
            // The sum is made in 64 bits. In 32 bits an offset of 0xFFFFFFF0 with a length of 0x20
            // would wrap to 0x10 and appear to fit.
            if (*length > kMaxSignatureBytes || uint64_t{*offset} + *length > size) {
                return EmbeddedStatus::Malformed;
            }
            auto bytes = file.Read(base + *offset, *length);
            if (!bytes) return EmbeddedStatus::Malformed;
            region = std::move(*bytes);
            if (regionOffset != nullptr) *regionOffset = *offset;
            return EmbeddedStatus::Signed;
        }
        at += *cmdSize;
    }
    return EmbeddedStatus::Unsigned;
}

namespace {

// Text from the file or the bundle's name, on a report line of its own kind. The reader of
// the report looks for a few phrases anywhere in it ("Authority=", "expired", ...), so such a
// phrase inside a name or an identifier would give a fact the signature does not hold (an app
// named "Expired" an expired certificate): the phrase is broken with a zero-width space after
// its first letter, and a line break becomes a space.
std::string OneLine(std::string_view text) {
    static constexpr std::string_view kPhrases[] = {
        "authority=", "expired", "notarization ticket=stapled", "code object is not signed"};
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
    for (const std::string_view phrase : kPhrases) {
        for (std::size_t at = 0; at + phrase.size() <= out.size();) {
            bool match = true;
            for (std::size_t k = 0; k < phrase.size() && match; ++k) {
                // Only the text is lowercased, so the entries of kPhrases must be written in
                // lowercase or they would never match.
                match = std::tolower(static_cast<unsigned char>(out[at + k])) == phrase[k];
            }
            if (!match) {
                ++at;
                continue;
            }
            // The zero-width space takes three bytes in UTF-8, so the step is the phrase plus 3.
            // "Expired" grows from 7 to 10 bytes, and the search goes on after them.
            out.insert(at + 1, "\u200B");
            at += phrase.size() + 3;
        }
    }
    return out;
}

// The strongest hash wins, as the system picks among a signature's CodeDirectories.
int HashRank(uint8_t hashType) {
    // The type numbers do not follow strength: 3 is the truncated hash and ranks below 2. Unknown
    // types rank lowest, so they are shown only when no known type is present.
    switch (hashType) {
        case 4:
            return 4;  // SHA-384
        case 2:
            return 3;  // SHA-256
        case 3:
            return 2;  // SHA-256 truncated
        case 1:
            return 1;  // SHA-1
        default:
            return 0;
    }
}

// Prints the value in hex and then the known names in table order: 0x10002 gives
// "0x10002(adhoc,runtime)". A bit without a name shows in the hex alone, so 0x4 gives "0x4(none)".
std::string FlagsText(uint32_t flags) {
    static constexpr std::pair<uint32_t, const char*> kNames[] = {
        {0x1, "host"},           {0x2, "adhoc"},
        {0x100, "hard"},         {0x200, "kill"},
        {0x400, "expires"},      {0x800, "restrict"},
        {0x1000, "enforcement"}, {0x2000, "library-validation"},
        {0x10000, "runtime"},    {0x20000, "linker-signed"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", flags);
    std::string names;
    for (const auto& [bit, name] : kNames) {
        if ((flags & bit) == 0) continue;
        if (!names.empty()) names += ',';
        names += name;
    }
    return std::string(hex) + "(" + (names.empty() ? "none" : names) + ")";
}

std::string HashTypeName(uint8_t type) {
    switch (type) {
        case 1:
            return "sha1";
        case 2:
            return "sha256";
        case 3:
            return "sha256_truncated";
        case 4:
            return "sha384";
        default:
            return "unknown";
    }
}

std::string NotSigned(const BundleSignature& bundle) {
    // The phrase is added after OneLine has run, so it stays whole here while the same words
    // inside the path are broken up.
    return OneLine(bundle.bundlePath) + ": code object is not signed at all\n";
}

// Returns a finished report when there is nothing to decode. An empty string means `blobs` now
// holds a value, and both reports dereference it on that promise.
std::string ErrorOrUnsigned(const BundleSignature& bundle, std::optional<SignatureBlobs>& blobs) {
    // The error goes first because an executable that could not be read may still carry the
    // default status NotMachO, which would be reported as unsigned.
    if (!bundle.error.empty()) return OneLine(bundle.error) + "\n";
    switch (bundle.embedded.status) {
        case EmbeddedStatus::NotMachO:
        case EmbeddedStatus::Unsigned:
            return NotSigned(bundle);
        case EmbeddedStatus::Malformed:
            return OneLine(bundle.bundlePath) + ": invalid or unsupported format for signature\n";
        case EmbeddedStatus::Signed:
            break;
    }
    blobs = ParseSuperBlob(bundle.embedded.region);
    if (!blobs)
        return OneLine(bundle.bundlePath) + ": invalid or unsupported format for signature\n";
    return {};
}

}  // namespace

// The result is a copy, but the source itself holds only a view, so the bytes given to the
// constructor must outlive it.
std::optional<std::string> MemorySource::Read(uint64_t offset, std::size_t length) {
    const auto range = ByteReader(bytes_).Range(offset, length);
    if (!range) return std::nullopt;
    return std::string(*range);
}

std::optional<std::size_t> PickSlice(const std::vector<SliceHeader>& slices) {
    if (slices.empty()) return std::nullopt;
    // Preference is the outer loop, so file order matters only among slices of the same kind: for
    // x86_64, arm64e, arm64 the result is index 2. The plus sign turns the lambda into a function
    // pointer, giving the list a single element type.
    for (auto wanted :
         {IsArm64, IsArm64e, +[](const SliceHeader& s) { return s.cpuType == kCpuX86_64; }}) {
        for (std::size_t k = 0; k < slices.size(); ++k) {
            if (wanted(slices[k])) return k;
        }
    }
    return 0;
}

std::string ArchitectureName(uint32_t cpuType, uint32_t cpuSubtype) {
    const SliceHeader s{cpuType, cpuSubtype};
    // Must come before the switch, where an arm64e slice with the plain arm64 CPU type would be
    // named "arm64".
    if (IsArm64e(s)) return "arm64e";
    switch (cpuType) {
        case kCpuArm64:
            return "arm64";
        case kCpuX86_64:
            return (cpuSubtype & 0x00FFFFFF) == 8 ? "x86_64h" : "x86_64";
        case 0x00000007:
            return "i386";
        case 0x0000000C:
            return "arm";
        case 0x00000012:
            return "ppc";
        case 0x01000012:
            return "ppc64";
        default:
            return "unknown";
    }
}

EmbeddedSignature ReadEmbeddedSignature(ByteSource& file) {
    EmbeddedSignature result;
    const uint64_t size = file.Size();
    // Twelve bytes cover the magic, CPU type and subtype of a thin file, or the magic and slice
    // count of a universal one. Under 8 bytes the file keeps the default status NotMachO.
    const auto head = file.Read(0, static_cast<std::size_t>(std::min<uint64_t>(size, 12)));
    if (!head || head->size() < 8) return result;
    const ByteReader header(*head);
    const uint32_t bigMagic = *header.Big32(0);
    const uint32_t littleMagic = *header.Little32(0);
    if (bigMagic == kFatMagic || bigMagic == kFatMagic64) {
        result.universal = true;
        const uint32_t count = *header.Big32(4);
        const uint64_t entryBytes = bigMagic == kFatMagic64 ? 32 : 20;
        // The cap keeps the table to 64 entries of 32 bytes, 2048 in all. Refusing zero also
        // guarantees that PickSlice below returns an index.
        if (count == 0 || count > kMaxUniversalSlices) {
            result.status = EmbeddedStatus::Malformed;
            return result;
        }
        const auto table = file.Read(8, static_cast<std::size_t>(entryBytes * count));
        if (!table) {
            result.status = EmbeddedStatus::Malformed;
            return result;
        }
        const ByteReader entries(*table);
        std::vector<SliceHeader> slices;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t at = entryBytes * k;
            SliceHeader slice{*entries.Big32(at), *entries.Big32(at + 4)};
            const uint64_t offset =
                entryBytes == 32 ? *entries.Big64(at + 8) : *entries.Big32(at + 8);
            const uint64_t length =
                entryBytes == 32 ? *entries.Big64(at + 16) : *entries.Big32(at + 12);
            // Both vectors grow in step, so the index chosen from `slices` also finds its range.
            slices.push_back(slice);
            ranges.emplace_back(offset, length);
            result.architectures.push_back(ArchitectureName(slice.cpuType, slice.cpuSubtype));
        }
        const std::size_t chosen = *PickSlice(slices);
        const auto [offset, length] = ranges[chosen];
        // Compared by subtraction because a 64-bit offset plus length could wrap. The offset is
        // tested first, which keeps size - offset from going below zero. Ranges of the slices not
        // chosen are not checked.
        if (offset > size || length > size - offset) {
            result.status = EmbeddedStatus::Malformed;
            return result;
        }
        result.status = ReadSliceSignature(file, offset, length, result.region);
        return result;
    }
    if (littleMagic == kMachO32 || littleMagic == kMachO64) {
        result.architectures.push_back(
            ArchitectureName(*header.Little32(4), header.Little32(8).value_or(0)));
        result.status = ReadSliceSignature(file, 0, size, result.region);
        return result;
    }
    return result;
}

// The facts shown come from the one strict reader the signature check uses: a signature it
// refuses is shown as one of unsupported format.
std::optional<SignatureBlobs> ParseSuperBlob(std::string_view region) {
    const auto blobs = sigcheck::ParseBlobs(region);
    if (!blobs) return std::nullopt;
    SignatureBlobs out;
    const sigcheck::Directory* shown = nullptr;
    for (const auto& [slot, d] : blobs->directories) {
        out.hashTypes.push_back(d.hashType);
        // On equal rank the earlier slot stays. The pointer is dereferenced below without a test,
        // which relies on ParseBlobs succeeding only with at least one directory.
        if (shown == nullptr || HashRank(d.hashType) > HashRank(shown->hashType)) shown = &d;
    }
    CodeDirectory& cd = out.codeDirectory;
    cd.version = shown->version;
    cd.length = static_cast<uint32_t>(shown->blob.size());
    cd.flags = shown->flags;
    cd.specialSlots = shown->specialSlots;
    cd.codeSlots = shown->codeSlots;
    cd.hashSize = shown->hashSize;
    cd.hashType = shown->hashType;
    cd.pageSizeLog2 = shown->pageLog2;
    cd.identifier = std::string(shown->identifier);
    cd.teamId = std::string(shown->teamId);
    cd.runtime = shown->runtime;
    if (const auto& requirements = blobs->requirements()) {
        // The blob starts with a 4-byte magic and a 4-byte length, so the count is at offset 8.
        // The size reported covers the whole blob, header included.
        out.requirementCount = ByteReader(*requirements).Big32(8).value_or(0);
        out.requirementsSize = static_cast<uint32_t>(requirements->size());
    }
    if (const auto& entitlements = blobs->entitlements()) {
        // Drops the same 8-byte header, leaving the stored entitlements text.
        out.entitlements = std::string(entitlements->substr(8));
    }
    if (blobs->cms) out.cms = std::string(*blobs->cms);
    return out;
}

std::string CodesignTimeText(std::time_t when) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return "unknown";
    // Hours 0 and 12 both print as 12, told apart by AM and PM; 13 becomes 1 PM. The month comes
    // from the table above, so the text does not change with the locale.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d at %d:%02d:%02d %s", kMonths[local.tm_mon % 12],
                  local.tm_mday, local.tm_year + 1900, hour12, local.tm_min, local.tm_sec,
                  local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::string CodesignDisplayReport(const BundleSignature& bundle) {
    std::optional<SignatureBlobs> blobs;
    if (std::string early = ErrorOrUnsigned(bundle, blobs); !early.empty()) return early;
    const CodeDirectory& cd = blobs->codeDirectory;
    std::string out = "Executable=" + OneLine(bundle.executablePath) + "\n";
    out += "Identifier=" + OneLine(cd.identifier) + "\n";
    out += "Format=app bundle with Mach-O ";
    out += bundle.embedded.universal ? "universal (" : "thin (";
    for (std::size_t k = 0; k < bundle.embedded.architectures.size(); ++k) {
        out += (k > 0 ? " " : "") + bundle.embedded.architectures[k];
    }
    out += ")\n";
    char hexVersion[16];
    std::snprintf(hexVersion, sizeof hexVersion, "%x", cd.version);
    out += "CodeDirectory v=" + std::string(hexVersion) + " size=" + std::to_string(cd.length) +
           " flags=" + FlagsText(cd.flags) + " hashes=" + std::to_string(cd.codeSlots) + "+" +
           std::to_string(cd.specialSlots) + " location=embedded\n";
    out += "Hash type=" + HashTypeName(cd.hashType) + " size=" + std::to_string(cd.hashSize) + "\n";
    out += "Hash choices=";
    for (std::size_t k = 0; k < blobs->hashTypes.size(); ++k) {
        out += (k > 0 ? "," : "") + HashTypeName(blobs->hashTypes[k]);
    }
    out += "\n";
    out += "Page size=" +
           (cd.pageSizeLog2 == 0 || cd.pageSizeLog2 > 31 ? std::string("none")
                                                         : std::to_string(1u << cd.pageSizeLog2)) +
           "\n";
    // One sign of an ad hoc signature is enough: no CMS blob, an empty one, or the flag. With the
    // flag set, a CMS blob is ignored and no authorities or times are printed.
    const bool adhoc = !blobs->cms || blobs->cms->empty() || (cd.flags & kAdhocFlag) != 0;
    if (adhoc) {
        out += "Signature=adhoc\n";
    } else {
        out += "Signature size=" + std::to_string(blobs->cms->size()) + "\n";
        const CmsFacts cms = ReadCmsSignature(*blobs->cms);
        for (const auto& name : cms.authorities) out += "Authority=" + name + "\n";
        // A timestamp takes precedence over the signing time stated in the signature, and the
        // differing labels show which was used. With neither, no time line appears.
        if (cms.timestamp) {
            out += "Timestamp=" + CodesignTimeText(*cms.timestamp) + "\n";
        } else if (cms.signingTime) {
            out += "Signed Time=" + CodesignTimeText(*cms.signingTime) + "\n";
        }
    }
    if (bundle.ticketStapled) out += "Notarization Ticket=stapled\n";
    // Special slot 1 is the one for Info.plist, so a directory with no special slots cannot bind
    // it. An unknown entry count also leads to "not bound".
    if (cd.specialSlots >= 1 && bundle.infoPlistEntries) {
        out += "Info.plist entries=" + std::to_string(*bundle.infoPlistEntries) + "\n";
    } else {
        out += "Info.plist=not bound\n";
    }
    out += "TeamIdentifier=" + (cd.teamId.empty() ? std::string("not set") : OneLine(cd.teamId)) +
           "\n";
    if (cd.runtime != 0) {
        // The version is packed as major in the upper 16 bits, then one byte each for minor and
        // patch: 0x000D0100 prints as 13.1.0.
        out += "Runtime Version=" + std::to_string(cd.runtime >> 16) + "." +
               std::to_string((cd.runtime >> 8) & 0xFF) + "." + std::to_string(cd.runtime & 0xFF) +
               "\n";
    }
    if (bundle.sealedResources) {
        out += "Sealed Resources version=" + std::to_string(bundle.sealedResources->version) +
               " rules=" + std::to_string(bundle.sealedResources->rules) +
               " files=" + std::to_string(bundle.sealedResources->files) + "\n";
    } else {
        out += "Sealed Resources=none\n";
    }
    // "none" means the signature has no requirements blob; a blob that holds no requirements still
    // prints count=0.
    if (blobs->requirementCount) {
        out += "Internal requirements count=" + std::to_string(*blobs->requirementCount) +
               " size=" + std::to_string(blobs->requirementsSize) + "\n";
    } else {
        out += "Internal requirements=none\n";
    }
    return out;
}

std::string CodesignEntitlementsReport(const BundleSignature& bundle) {
    std::optional<SignatureBlobs> blobs;
    if (std::string early = ErrorOrUnsigned(bundle, blobs); !early.empty()) return early;
    std::string out = "Executable=" + OneLine(bundle.executablePath) + "\n";
    // Appended as stored, with no line break added. Without entitlements the report is the
    // Executable line alone.
    if (blobs->entitlements) out += *blobs->entitlements;
    return out;
}

}  // namespace pivra
