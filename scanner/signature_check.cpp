/*
 * Decides whether the code signature embedded in a Mac executable holds, slice by slice, and
 * merges the results into one verdict. VerifyExecutable has ReadSlices turn the file into byte
 * ranges, runs CheckSlice on each range and keeps the verdict that ranks worst; if that rank is
 * zero, it also compares how the slices are signed. CheckSlice settles the layout before it hashes
 * pages, because the layout decides what those hashes cover. CheckSignatureRegion judges a
 * signature alone, without the file, and CodeDirectoryHashes lists hashes without giving a
 * verdict. Nothing is kept between calls: results travel through return values and output
 * parameters.
 */
#include "scanner/signature_check.h"

#include <algorithm>

#include "scanner/byte_reader.h"
#include "scanner/signature_check_parts.h"

// The executable: its slices, each checked on its own, and how their verdicts combine.
namespace pivra {

using sigcheck::Blobs;
using sigcheck::Directory;
using sigcheck::kCdHashBytes;
using sigcheck::kFlagAdhoc;
using sigcheck::kSpecialResources;
using sigcheck::Rank;
using sigcheck::SignerIdentity;
using sigcheck::Verdict;

namespace {

// Both are compared with the first four bytes read big-endian. The first goes with 20-byte table
// entries holding 4-byte offsets and sizes, the second with 32-byte entries holding 8-byte ones.
constexpr uint32_t kFatMagic = 0xCAFEBABE;
constexpr uint32_t kFatMagic64 = 0xCAFEBABF;
// Caps how much of the padding between slices is held in memory at once.
constexpr uint64_t kGapBlockBytes = 1024 * 1024;

constexpr Fingerprint kAppleRoot = {
    0xb0, 0xb1, 0x73, 0x0e, 0xcb, 0xc7, 0xff, 0x45, 0x05, 0x14, 0x2c, 0x49, 0xf1, 0x29, 0x5e, 0x6e,
    0xda, 0x6b, 0xca, 0xed, 0x7e, 0x2c, 0x68, 0xc5, 0xbe, 0x91, 0xb5, 0xa1, 0x10, 0x01, 0xf0, 0x24};

// How many LC_CODE_SIGNATURE commands the slice at `base` holds; a loader could take
// another than the one checked, so exactly one is allowed.
int SignatureCommands(ByteSource& file, uint64_t base) {
    const auto head = file.Read(base, 32);
    if (!head || head->size() < 32) return -1;
    const ByteReader header(*head);
    // The 64-bit Mach-O header is 32 bytes and the 32-bit one 28, so the load commands start at a
    // different place in each.
    const uint64_t headerBytes = *header.Little32(0) == 0xFEEDFACF ? 32 : 28;
    const uint32_t count = *header.Little32(16);
    const uint32_t commandBytes = *header.Little32(20);
    // Tested before the read, so a huge size in the header cannot cause a huge allocation.
    if (commandBytes > kMaxLoadCommandBytes) return -1;
    const auto commands = file.Read(base + headerBytes, commandBytes);
    if (!commands) return -1;
    const ByteReader table(*commands);
    int found = 0;
    uint64_t at = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const auto cmd = table.Little32(at);
        const auto cmdSize = table.Little32(at + 4);
        // A size below 8 could not hold the two fields just read, and a size of 0 would leave the
        // walk standing still. Contains keeps the next step inside the table, so an inflated count
        // ends here with -1.
        if (!cmd || !cmdSize || *cmdSize < 8 || !table.Contains(at, *cmdSize)) return -1;
        if (*cmd == 0x1D) ++found;
        at += *cmdSize;
    }
    return found;
}

// Outcome for one slice. isSigned is also true for a signature that is malformed or fails, so
// "signed badly" stays distinct from "not signed".
struct SliceCheck {
    SignatureVerdict verdict;
    bool isSigned = false;
    SignerIdentity signer;
    bool sealBound = false;  // every CodeDirectory binds the resource seal
};

// Runs its tests in order and returns at the first that fails. Hashes already appended to cdHashes
// and identity stay there after a failure, so a filled list does not mean the slice passed.
SliceCheck CheckSlice(ByteSource& file, uint64_t base, uint64_t size, const std::string& arch,
                      const BoundFiles& bound, const VerifyOptions& options,
                      std::vector<std::string>& cdHashes, SliceIdentity& identity) {
    std::string region;
    uint64_t regionOffset = 0;
    switch (ReadSliceSignature(file, base, size, region, &regionOffset)) {
        case EmbeddedStatus::NotMachO:
        case EmbeddedStatus::Unsigned: {
            SliceCheck none;
            none.verdict = Verdict(SignatureCheck::NotSigned);
            return none;
        }
        case EmbeddedStatus::Malformed: {
            SliceCheck bad;
            bad.verdict = Verdict(SignatureCheck::Broken);
            // Marked as signed so that VerifyExecutable still lists the slice, though its identity
            // stays empty.
            bad.isSigned = true;
            return bad;
        }
        case EmbeddedStatus::Signed:
            break;
    }
    SliceCheck out;
    out.isSigned = true;
    sigcheck::ParseProblem problem;
    const auto blobs = sigcheck::ParseBlobs(region, &problem);
    if (!blobs) {
        // Broken is for a signature that was understood and is wrong; one the parser does not
        // understand gives NotChecked, which makes no claim either way.
        out.verdict =
            Verdict(problem.understood ? SignatureCheck::Broken : SignatureCheck::NotChecked,
                    problem.detail);
        return out;
    }
    if (SignatureCommands(file, base) != 1) {
        out.verdict = Verdict(SignatureCheck::Broken);
        return out;
    }
    identity.arch = arch;
    // Copied into a string because identity outlives region, the local buffer that was parsed. The
    // first directory is the primary one, here and below.
    identity.identifier = std::string(blobs->directories.front().second.identifier);
    for (const auto& [slot, d] : blobs->directories) {
        // The signature itself lies after the code it hashes.
        if (d.codeLimit > regionOffset) {
            out.verdict = Verdict(SignatureCheck::Broken);
            return out;
        }
        // A CodeDirectory is identified by the digest of its whole blob, made with its own hash
        // type and cut to kCdHashBytes.
        cdHashes.push_back(sigcheck::Digest(d.md, d.blob).substr(0, kCdHashBytes));
        identity.cdHashes.push_back(cdHashes.back());
    }
    // Every byte up to the signature is hashed: code between the hashed pages and the
    // signature would run unchecked.
    for (const auto& [slot, d] : blobs->directories) {
        if (d.codeLimit != regionOffset) {
            out.verdict =
                Verdict(SignatureCheck::Modified, "data outside the signature (" + arch + ")");
            return out;
        }
    }
    // The signature ends the slice: anything appended after it is unsigned.
    if (regionOffset + region.size() < size) {
        out.verdict = Verdict(SignatureCheck::Modified, "data after the signature (" + arch + ")");
        return out;
    }
    const Directory& primary = blobs->directories.front().second;
    const bool hasCms = blobs->cms && !blobs->cms->empty();
    // Held back until pages and special slots have passed: altered code is reported as such even
    // when the signature has a problem of its own.
    SignatureVerdict signature;
    if ((primary.flags & kFlagAdhoc) != 0) {
        signature = Verdict(SignatureCheck::ValidAdhoc);
    } else if (!hasCms) {
        // Signed with an identity, but the signature over it is gone.
        signature = Verdict(SignatureCheck::Broken, "no CMS signature");
    } else {
        // This branch alone clears adhoc, on signer and identity both. CheckCms fills in the rest
        // of signer, so the team can be copied only after it returns.
        out.signer.adhoc = false;
        signature = sigcheck::CheckCms(*blobs->cms, *blobs, options, out.signer);
        identity.adhoc = false;
        identity.team = out.signer.team;
        identity.cms = std::string(*blobs->cms);
    }
    const sigcheck::PageResult pages =
        sigcheck::HashPages(file, base, size, blobs->directories, arch, options.cancel);
    if (pages.check != SignatureCheck::Valid) {
        out.verdict = Verdict(pages.check, pages.detail);
        return out;
    }
    for (const auto& [slot, d] : blobs->directories) {
        // A value here means failure; an empty result means this directory's special slots passed.
        if (auto v = sigcheck::CheckSpecialSlots(d, *blobs, bound)) {
            out.verdict = *v;
            return out;
        }
    }
    // Special slots are numbered downwards from -1. The count is tested first so that Slot is not
    // asked for one the directory lacks, and an all-zero hash counts as binding nothing.
    const auto binds = [&](uint32_t n) {
        return std::all_of(
            blobs->directories.begin(), blobs->directories.end(), [n](const auto& entry) {
                const Directory& d = entry.second;
                return d.specialSlots >= n && !sigcheck::AllZero(d.Slot(-static_cast<int64_t>(n)));
            });
    };
    out.sealBound = binds(kSpecialResources);
    out.verdict = signature;
    return out;
}

// One slice as the file describes it; offset counts from the start of the file.
struct SliceRange {
    SliceHeader header;
    uint64_t offset = 0;
    uint64_t size = 0;
};

}  // namespace

const char* SignatureCheckToken(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Valid:
            return "valid";
        case SignatureCheck::ValidAdhoc:
            return "valid-adhoc";
        case SignatureCheck::Modified:
            return "modified";
        case SignatureCheck::Broken:
            return "broken";
        case SignatureCheck::Untrusted:
            return "untrusted";
        case SignatureCheck::NotSigned:
            return "not-signed";
        case SignatureCheck::NotChecked:
            return "not-checked";
    }
    // Reached only by a value outside the enumeration, which then reads as making no claim.
    return "not-checked";
}

// Inverse of SignatureCheckToken, found by asking it for each value, so the spellings live in one
// place. A new enumerator has to be added to this list as well, or its token gives nullopt. The
// match is exact.
std::optional<SignatureCheck> SignatureCheckFromToken(std::string_view token) {
    for (const auto c :
         {SignatureCheck::Valid, SignatureCheck::ValidAdhoc, SignatureCheck::Modified,
          SignatureCheck::Broken, SignatureCheck::Untrusted, SignatureCheck::NotSigned,
          SignatureCheck::NotChecked}) {
        if (token == SignatureCheckToken(c)) return c;
    }
    return std::nullopt;
}

Fingerprint AppleRootFingerprint() {
    return kAppleRoot;
}

namespace {

// The slices of a universal file, or the one slice of a thin file. Broken with the reason for
// a table that does not fit the file or whose slices overlap.
std::optional<SignatureVerdict> ReadSlices(ByteSource& file, std::vector<SliceRange>& slices) {
    const uint64_t size = file.Size();
    const auto head = file.Read(0, static_cast<std::size_t>(std::min<uint64_t>(size, 8)));
    if (!head || head->size() < 8) return Verdict(SignatureCheck::NotSigned);
    const ByteReader header(*head);
    const uint32_t magic = *header.Big32(0);
    // Not universal: a thin file becomes a single slice spanning all of it. Its header fields are
    // read little-endian, unlike the big-endian universal table.
    if (magic != kFatMagic && magic != kFatMagic64) {
        const uint32_t little = *header.Little32(0);
        if (little != 0xFEEDFACE && little != 0xFEEDFACF) return Verdict(SignatureCheck::NotSigned);
        SliceRange s;
        s.header = {*header.Little32(4), 0};
        s.size = size;
        if (const auto sub = file.Read(8, 4)) s.header.cpuSubtype = *ByteReader(*sub).Little32(0);
        slices.push_back(s);
        return std::nullopt;
    }
    const uint32_t count = *header.Big32(4);
    const uint64_t entryBytes = magic == kFatMagic64 ? 32 : 20;
    // Refusing zero here guarantees a non-empty list later, and the upper limit bounds the table
    // read.
    if (count == 0 || count > kMaxUniversalSlices) {
        return Verdict(SignatureCheck::Broken, "universal header");
    }
    const auto table = file.Read(8, static_cast<std::size_t>(entryBytes * count));
    if (!table) return Verdict(SignatureCheck::Broken, "universal header");
    const ByteReader entries(*table);
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = entryBytes * k;
        SliceRange s;
        s.header = {*entries.Big32(at), *entries.Big32(at + 4)};
        s.offset = entryBytes == 32 ? *entries.Big64(at + 8) : *entries.Big32(at + 8);
        s.size = entryBytes == 32 ? *entries.Big64(at + 16) : *entries.Big32(at + 12);
        // With two 20-byte entries the table ends at 48, so no slice may start before that. The
        // offset is compared with the file size first, so the subtraction cannot wrap, and
        // comparing against the remainder avoids a sum that could overflow.
        if (s.size == 0 || s.offset < 8 + entryBytes * count || s.offset > size ||
            s.size > size - s.offset) {
            return Verdict(SignatureCheck::Broken, "universal header");
        }
        // Two entries for one architecture: which one runs is the loader's choice.
        for (const SliceRange& other : slices) {
            // The top byte of the subtype holds capability bits and is masked off: 0x80000002 and
            // 0x00000002 count as the same architecture.
            if (other.header.cpuType == s.header.cpuType &&
                (other.header.cpuSubtype & 0x00FFFFFF) == (s.header.cpuSubtype & 0x00FFFFFF)) {
                return Verdict(SignatureCheck::Broken, "universal header");
            }
        }
        slices.push_back(s);
    }
    // Two slices sharing bytes: one could be signed as the other's code.
    std::vector<SliceRange> sorted = slices;
    std::sort(sorted.begin(), sorted.end(),
              [](const SliceRange& a, const SliceRange& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        // Comparing neighbours is enough once sorted by offset. A slice at 4096 of 8192 bytes ends
        // at 12288, so a next one at 12000 overlaps.
        if (sorted[k].offset < sorted[k - 1].offset + sorted[k - 1].size) {
            return Verdict(SignatureCheck::Broken, "slices overlap");
        }
    }
    // Nothing signed covers bytes after the last slice.
    if (sorted.back().offset + sorted.back().size < size) {
        return Verdict(SignatureCheck::Modified, "data after the last slice");
    }
    // Nor the padding before and between slices, which the tools that join slices leave zero.
    uint64_t from = 8 + entryBytes * count;
    for (const SliceRange& s : sorted) {
        // Walks one gap in blocks; the last read is shortened to stop where the slice begins.
        // Slices that touch give no iterations.
        for (uint64_t at = from; at < s.offset; at += kGapBlockBytes) {
            const auto gap = file.Read(
                at, static_cast<std::size_t>(std::min<uint64_t>(kGapBlockBytes, s.offset - at)));
            if (!gap)
                return Verdict(SignatureCheck::NotChecked, "the executable could not be read");
            if (!sigcheck::AllZero(*gap)) {
                return Verdict(SignatureCheck::Modified, "data between slices");
            }
        }
        from = s.offset + s.size;
    }
    return std::nullopt;
}

// Describes a slice for the "slices signed differently" message. The order matters: signer means
// something only for a signed slice, and team only for one that is not ad hoc.
std::string SignerText(const SliceCheck& c) {
    if (!c.isSigned) return "not signed";
    if (c.signer.adhoc) return "ad hoc";
    if (c.signer.team.empty()) return "signed without a team";
    return "team " + c.signer.team;
}

}  // namespace

// If the slice table itself is refused, no slice is examined and the result carries that verdict
// alone.
ExecutableCheck VerifyExecutable(ByteSource& file, const BoundFiles& bound,
                                 const VerifyOptions& options) {
    ExecutableCheck result;
    std::vector<SliceRange> slices;
    if (auto v = ReadSlices(file, slices)) {
        result.verdict = *v;
        return result;
    }
    std::vector<SliceHeader> headers;
    for (const auto& s : slices) headers.push_back(s.header);
    // An index into slices, and so into checks and arches, which are filled in the same order.
    const std::size_t chosen = *PickSlice(headers);
    std::vector<SliceCheck> checks;
    std::vector<std::string> arches;
    for (const auto& s : slices) {
        arches.push_back(ArchitectureName(s.header.cpuType, s.header.cpuSubtype));
        SliceIdentity identity;
        checks.push_back(CheckSlice(file, s.offset, s.size, arches.back(), bound, options,
                                    result.cdHashes, identity));
        // Unsigned slices are left out, so positions in result.slices need not match those in the
        // table.
        if (checks.back().isSigned) result.slices.push_back(std::move(identity));
    }
    // One altered slice makes the app altered; otherwise the worst.
    const SliceCheck* worst = &checks[chosen];
    for (const auto& c : checks) {
        if (Rank(c.verdict.check) > Rank(worst->verdict.check)) worst = &c;
    }
    result.verdict = worst->verdict;
    // Unsigned slices do not count against it, so a file with no signed slice gives true; read it
    // together with the verdict.
    result.sealBound = std::all_of(checks.begin(), checks.end(),
                                   [](const SliceCheck& c) { return c.sealBound || !c.isSigned; });
    if (Rank(worst->verdict.check) > 0 || checks.size() < 2) return result;
    // Every slice runs on some Mac: all must be signed, and all the same way.
    const bool anySigned =
        std::any_of(checks.begin(), checks.end(), [](const SliceCheck& c) { return c.isSigned; });
    if (!anySigned) return result;
    // Unsigned slices are ruled out first, so the signer comparison below meets only signed ones.
    for (std::size_t k = 0; k < checks.size(); ++k) {
        if (!checks[k].isSigned) {
            result.verdict =
                Verdict(SignatureCheck::Broken,
                        "slices signed differently: " + arches[k] + " " + SignerText(checks[k]));
            return result;
        }
    }
    for (std::size_t k = 0; k < checks.size(); ++k) {
        // The chosen slice is the reference. If it is signed by a team and another is ad hoc, the
        // message names the other's architecture followed by "ad hoc".
        if (!(checks[k].signer == checks[chosen].signer)) {
            result.verdict =
                Verdict(SignatureCheck::Broken,
                        "slices signed differently: " + arches[k] + " " + SignerText(checks[k]));
            return result;
        }
    }
    return result;
}

// Judges the signature by itself: no pages are hashed and no special slots compared, so a good
// verdict says nothing about the code it belongs to.
SignatureVerdict CheckSignatureRegion(std::string_view region, const VerifyOptions& options) {
    sigcheck::ParseProblem problem;
    const auto blobs = sigcheck::ParseBlobs(region, &problem);
    if (!blobs) {
        return Verdict(problem.understood ? SignatureCheck::Broken : SignatureCheck::NotChecked,
                       problem.detail);
    }
    if ((blobs->directories.front().second.flags & kFlagAdhoc) != 0) {
        return Verdict(SignatureCheck::ValidAdhoc);
    }
    if (!blobs->cms || blobs->cms->empty())
        return Verdict(SignatureCheck::Broken, "no CMS signature");
    SignerIdentity signer;
    return sigcheck::CheckCms(*blobs->cms, *blobs, options, signer);
}

// Lists the hashes of every CodeDirectory that parses, in slice order, in one flat list. Nothing
// is verified; a slice that cannot be used is skipped and the others still count.
std::vector<std::string> CodeDirectoryHashes(ByteSource& file) {
    std::vector<std::string> out;
    const EmbeddedSignature whole = ReadEmbeddedSignature(file);  // just for the slice list
    const uint64_t size = file.Size();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (whole.universal) {
        const auto head = file.Read(0, 8);
        if (!head) return out;
        const ByteReader header(*head);
        const bool wide = *header.Big32(0) == kFatMagic64;
        // A larger count is cut to the limit here, where ReadSlices refuses the file.
        const uint32_t count = std::min(*header.Big32(4), kMaxUniversalSlices);
        const uint64_t entryBytes = wide ? 32 : 20;
        const auto table = file.Read(8, static_cast<std::size_t>(entryBytes * count));
        if (!table) return out;
        const ByteReader entries(*table);
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t at = entryBytes * k;
            const uint64_t offset = wide ? *entries.Big64(at + 8) : *entries.Big32(at + 8);
            const uint64_t length = wide ? *entries.Big64(at + 16) : *entries.Big32(at + 12);
            // An entry reaching past the end of the file is dropped. Testing offset first keeps
            // the subtraction from wrapping.
            if (offset <= size && length <= size - offset) ranges.emplace_back(offset, length);
        }
    } else {
        ranges.emplace_back(0, size);
    }
    for (const auto& [offset, length] : ranges) {
        std::string region;
        if (ReadSliceSignature(file, offset, length, region) != EmbeddedStatus::Signed) continue;
        const auto blobs = sigcheck::ParseBlobs(region);
        if (!blobs) continue;
        for (const auto& [slot, d] : blobs->directories) {
            // Same digest and cut as in CheckSlice, so the values from both can be compared.
            out.push_back(sigcheck::Digest(d.md, d.blob).substr(0, kCdHashBytes));
        }
    }
    return out;
}

}  // namespace pivra
