/*
 * Reads the signature region of one slice and checks the code and data its CodeDirectories bind.
 * ParseBlobs walks the SuperBlob index and has ParseDirectory prove the layout of each directory;
 * HashPages and CheckSpecialSlots then read hash slots without testing bounds again, so they must
 * get directories that passed parsing. The parsed results are views into the region, which has to
 * outlive them. Parsing failures travel as a ParseProblem that separates malformed input from
 * formats not supported here, while the two checks report through SignatureCheck values.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "scanner/byte_reader.h"
#include "scanner/signature_check_parts.h"

// One slice's signature: the SuperBlob's blobs, its CodeDirectories, the code pages and the
// special slots.
namespace pivra::sigcheck {

namespace {

constexpr uint32_t kMagicSuperBlob = 0xFADE0CC0;
constexpr uint32_t kMagicCodeDirectory = 0xFADE0C02;
constexpr uint32_t kMagicRequirements = 0xFADE0C01;
constexpr uint32_t kMagicEntitlements = 0xFADE7171;
constexpr uint32_t kMagicDerEntitlements = 0xFADE7172;
constexpr uint32_t kMagicSignature = 0xFADE0B01;
constexpr uint32_t kSlotCodeDirectory = 0;
constexpr uint32_t kSlotRequirements = 2;
constexpr uint32_t kSlotEntitlements = 5;
constexpr uint32_t kSlotDerEntitlements = 7;
// Alternate directories may sit in the five slots 0x1000 to 0x1004, next to the primary one in
// slot 0.
constexpr uint32_t kSlotAlternateFirst = 0x1000;
constexpr uint32_t kSlotAlternateLast = 0x1004;
constexpr uint32_t kSlotSignature = 0x10000;
constexpr std::size_t kBlockBytes = 1024 * 1024;

// Lets a unique_ptr own the digest context, so every early return in HashPages frees it.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Sets `size` to the stored hash length, which for type 3 is shorter than the digest's output;
// callers must cut the result before comparing. An unknown type returns null and leaves `size`
// untouched.
const EVP_MD* DigestFor(uint8_t hashType, uint8_t& size) {
    switch (hashType) {
        case 1:
            size = 20;
            return EVP_sha1();
        case 2:
            size = 32;
            return EVP_sha256();
        case 3:
            size = 20;  // SHA-256 cut to 20 bytes
            return EVP_sha256();
        case 4:
            size = 48;
            return EVP_sha384();
        default:
            return nullptr;
    }
}

}  // namespace

// Returns the full digest, or an empty string when OpenSSL fails. Accepted directories have hashes
// of at least 20 bytes, so an empty result compares as a mismatch.
std::string Digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), length);
}

namespace {

// Same value as kMagicSignature: the slot type, not the magic, tells wrapped data from the CMS.
constexpr uint32_t kMagicBlobWrapper = 0xFADE0B01;

// Smallest header for a version, newest first because each later layout extends the earlier ones.
// Version 0x20500 needs 96 bytes, as its last field here is the 4 bytes at offset 92.
std::size_t HeaderBytes(uint32_t version) {
    if (version >= 0x20600) return 108;
    if (version >= 0x20500) return 96;
    if (version >= 0x20400) return 88;
    if (version >= 0x20300) return 64;
    if (version >= 0x20200) return 52;
    if (version >= 0x20100) return 48;
    return 44;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// A CodeDirectory whose fields, strings and tables lie inside it and agree with each other,
// or nullopt with why.
std::optional<Directory> ParseDirectory(std::string_view blob, ParseProblem& problem) {
    // A plain nullopt return leaves `problem` at its default, meaning malformed with no detail;
    // only unsupported formats set `understood` to false.
    const ByteReader r(blob);
    const auto version = r.Big32(8);
    if (!version || blob.size() < 44) return std::nullopt;
    if (*version < kEarliestDirectoryVersion || *version > kDirectoryCompatibilityLimit) {
        problem = {false, "CodeDirectory version " + Hex(*version) + " not supported"};
        return std::nullopt;
    }
    // The unchecked dereferences of fixed fields below depend on this test. A field added for some
    // version must lie within the size HeaderBytes gives for it.
    if (blob.size() < HeaderBytes(*version)) return std::nullopt;
    Directory d;
    d.blob = blob;
    d.version = *version;
    d.flags = *r.Big32(12);
    d.hashOffset = *r.Big32(16);
    const uint32_t identOffset = *r.Big32(20);
    d.specialSlots = *r.Big32(24);
    d.codeSlots = *r.Big32(28);
    d.codeLimit = *r.Big32(32);
    d.hashSize = *r.Byte(36);
    d.hashType = *r.Byte(37);
    d.pageLog2 = *r.Byte(39);
    const auto identifier = r.CString(identOffset);
    if (!identifier) {
        problem.detail = "CodeDirectory identifier outside it";
        return std::nullopt;
    }
    d.identifier = *identifier;
    // Scattered code pages are a format of the past this reader does not follow.
    if (*version >= 0x20100 && *r.Big32(44) != 0) {
        problem = {false, "CodeDirectory scatter vector not supported"};
        return std::nullopt;
    }
    if (*version >= 0x20200) {
        if (const uint32_t teamOffset = *r.Big32(48); teamOffset != 0) {
            const auto team = r.CString(teamOffset);
            if (!team) {
                problem.detail = "CodeDirectory Team ID outside it";
                return std::nullopt;
            }
            d.teamId = *team;
        }
    }
    if (*version >= 0x20300) {
        // The 64-bit limit replaces the 32-bit one only when it is nonzero.
        if (const uint64_t limit64 = *r.Big64(56); limit64 != 0) d.codeLimit = limit64;
    }
    if (*version >= 0x20500) d.runtime = *r.Big32(88);
    uint8_t expected = 0;
    d.md = DigestFor(d.hashType, expected);
    if (d.md == nullptr) {
        problem = {false, "hash type " + std::to_string(d.hashType) + " not supported"};
        return std::nullopt;
    }
    // The hash size must be the one its type implies, since slot offsets are multiples of it. The
    // cap on pageLog2 keeps the 64-bit shifts here and in HashPages defined.
    if (d.hashSize != expected || d.pageLog2 > 32) return std::nullopt;
    if (d.specialSlots > kMaxSpecialSlot) {
        problem.detail = "more than " + std::to_string(kMaxSpecialSlot) + " special slots";
        return std::nullopt;
    }
    // Special slots lie before hashOffset and code slots from it onward, so both sides need room:
    // 7 special slots of 32 bytes require hashOffset to be at least 224. The products are taken in
    // 64 bits so a huge slot count cannot wrap to a small size.
    if (uint64_t{d.specialSlots} * d.hashSize > d.hashOffset ||
        !r.Contains(d.hashOffset, uint64_t{d.codeSlots} * d.hashSize)) {
        return std::nullopt;
    }
    if (*version >= 0x20500) {
        const uint32_t preEncrypt = *r.Big32(92);
        if (preEncrypt != 0 && !r.Contains(preEncrypt, uint64_t{d.codeSlots} * d.hashSize)) {
            return std::nullopt;
        }
    }
    // The slots must cover the code exactly; paged code has at least one page.
    if (d.pageLog2 != 0) {
        // With codeLimit 10000 and pageLog2 12, 9999 >> 12 is 2, plus one gives 3 slots. Zero is
        // tested first because subtracting one from it would wrap. With pageLog2 0 the whole code
        // is a single page, so the branch below wants one slot, or none for empty code.
        if (d.codeLimit == 0 || ((d.codeLimit - 1) >> d.pageLog2) + 1 != d.codeSlots) {
            return std::nullopt;
        }
    } else if ((d.codeLimit > 0 ? 1u : 0u) != d.codeSlots) {
        return std::nullopt;
    }
    return d;
}

// Lets a call site report and leave in one statement. An empty problem means malformed without
// detail, and a null `out` drops the reason.
std::optional<Blobs> Refuse(ParseProblem* out, ParseProblem problem) {
    if (out != nullptr) *out = std::move(problem);
    return std::nullopt;
}

}  // namespace

std::optional<Blobs> ParseBlobs(std::string_view region, ParseProblem* problemOut) {
    const ByteReader r(region);
    const auto magic = r.Big32(0);
    const auto length = r.Big32(4);
    const auto count = r.Big32(8);
    if (!magic || *magic != kMagicSuperBlob || !length || !count || *length < 12 ||
        *length > region.size()) {
        return Refuse(problemOut, {});
    }
    // Offsets are measured against the declared length, not the region, so bytes after the
    // SuperBlob cannot be referenced by the index.
    const ByteReader blob(region.substr(0, *length));
    // This bound makes the dereferences in the loop valid. In 32 bits a count of 0x20000000 times
    // 8 would wrap to 0 and pass.
    if (!blob.Contains(12, uint64_t{*count} * 8)) return Refuse(problemOut, {});
    Blobs out;
    for (uint32_t k = 0; k < *count; ++k) {
        const uint32_t type = *blob.Big32(12 + 8 * uint64_t{k});
        const uint32_t offset = *blob.Big32(16 + 8 * uint64_t{k});
        const auto blobMagic = blob.Big32(offset);
        const auto blobLength = blob.Big32(uint64_t{offset} + 4);
        // The minimum of 8 covers magic and length, which is what lets the later substr(8) calls
        // stay in range.
        if (!blobMagic || !blobLength || *blobLength < 8 || !blob.Contains(offset, *blobLength)) {
            return Refuse(problemOut, {});
        }
        const std::string_view bytes = *blob.Range(offset, *blobLength);
        const auto expect = [&](uint32_t wanted) { return *blobMagic == wanted; };
        if (type == kSlotCodeDirectory ||
            (type >= kSlotAlternateFirst && type <= kSlotAlternateLast)) {
            if (!expect(kMagicCodeDirectory)) return Refuse(problemOut, {});
            ParseProblem problem;
            auto d = ParseDirectory(bytes, problem);
            if (!d) return Refuse(problemOut, std::move(problem));
            for (const auto& [slot, other] : out.directories) {
                if (slot == type) return Refuse(problemOut, {});  // one directory per slot
                // Which of two directories of one hash type counts is the reader's choice.
                if (other.hashType == d->hashType) {
                    return Refuse(problemOut, {true, "two CodeDirectories of one hash type"});
                }
            }
            if (type == kSlotCodeDirectory) {
                // The index may list slot 0 after the alternates; putting it in front keeps the
                // order that the test after the loop and users of the primary directory rely on.
                out.directories.insert(out.directories.begin(), {type, *d});
            } else {
                out.directories.emplace_back(type, *d);
            }
        } else if (type >= 1 && type <= kMaxSpecialSlot && type != kSpecialInfoPlist &&
                   type != kSpecialResources) {
            // A repeated slot is refused rather than overwritten. Types 1 and 3 do not come here,
            // because their hashes are over files and not over blobs.
            if (out.special[type]) return Refuse(problemOut, {});
            if ((type == kSlotRequirements && !expect(kMagicRequirements)) ||
                (type == kSlotEntitlements && !expect(kMagicEntitlements)) ||
                (type == kSlotDerEntitlements && !expect(kMagicDerEntitlements))) {
                return Refuse(problemOut, {});
            }
            if (type == kSpecialTopDirectory || type == kSpecialRepSpecific) {
                // Raw data travels in a wrapper; its contents are what the slot binds.
                if (!expect(kMagicBlobWrapper)) return Refuse(problemOut, {});
                out.special[type] = bytes.substr(8);
            } else {
                // The header stays in, as the hash of these slots covers the whole blob.
                out.special[type] = bytes;
            }
        } else if (type == kSlotSignature) {
            if (!expect(kMagicSignature) || out.cms) return Refuse(problemOut, {});
            // Only the 8-byte header is removed, so a blob of exactly 8 bytes gives a value that
            // is present but empty.
            out.cms = bytes.substr(8);
        }
    }
    // Looking at the front is enough, since slot 0 is the only type inserted there.
    if (out.directories.empty() || out.directories.front().first != kSlotCodeDirectory) {
        return Refuse(problemOut, {});
    }
    // An ad hoc directory beside a signed one: which applies would be the reader's choice.
    const bool adhoc = (out.directories.front().second.flags & kFlagAdhoc) != 0;
    for (const auto& [slot, d] : out.directories) {
        if (((d.flags & kFlagAdhoc) != 0) != adhoc) {
            return Refuse(problemOut, {true, "CodeDirectories differ in the ad hoc flag"});
        }
    }
    return out;
}

bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

PageResult HashPages(ByteSource& file, uint64_t base, uint64_t sliceSize,
                     const std::vector<std::pair<uint32_t, Directory>>& directories,
                     const std::string& arch, const std::atomic<bool>* cancel) {
    // Progress of one directory, kept across blocks because a page can be larger than a block: a 2
    // MiB page is fed from two reads before its hash is closed.
    struct Walk {
        const Directory* d;
        MdCtxPtr ctx;
        uint64_t page = 0;
        uint64_t inPage = 0;
        uint64_t pageBytes = 0;
    };
    std::vector<Walk> walks;
    uint64_t end = 0;
    for (const auto& [slot, d] : directories) {
        // Keeps every later read inside the slice, whatever limit the directory claims.
        if (d.codeLimit > sliceSize) return {SignatureCheck::Broken, {}};
        Walk w{&d, MdCtxPtr(EVP_MD_CTX_new())};
        w.pageBytes = d.pageLog2 == 0 ? d.codeLimit : uint64_t{1} << d.pageLog2;
        if (!w.ctx || EVP_DigestInit_ex(w.ctx.get(), d.md, nullptr) != 1) {
            return {SignatureCheck::NotChecked, "out of memory"};
        }
        // One pass runs to the longest limit. A directory with a shorter one simply gets no more
        // bytes, as its `stop` is then not beyond `pos`.
        end = std::max(end, d.codeLimit);
        walks.push_back(std::move(w));
    }
    for (uint64_t at = 0; at < end; at += kBlockBytes) {
        // Tested once per block, so cancelling takes effect after at most one read and its
        // hashing.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return {SignatureCheck::NotChecked, "cancelled"};
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<uint64_t>(kBlockBytes, end - at));
        const auto block = file.Read(base + at, want);
        if (!block) return {SignatureCheck::NotChecked, "the executable could not be read"};
        for (Walk& w : walks) {
            const Directory& d = *w.d;
            uint64_t pos = at;
            const uint64_t stop = std::min<uint64_t>(at + want, d.codeLimit);
            while (pos < stop) {
                // Takes up to the end of the page or of the available bytes. For a limit of 10000
                // and 4096-byte pages the pieces are 4096, 4096 and 1808.
                const uint64_t take = std::min(stop - pos, w.pageBytes - w.inPage);
                EVP_DigestUpdate(w.ctx.get(), block->data() + (pos - at), take);
                pos += take;
                w.inPage += take;
                // The second condition closes a short last page, which is hashed at its real
                // length without padding.
                if (w.inPage == w.pageBytes || pos == d.codeLimit) {
                    unsigned char value[EVP_MAX_MD_SIZE];
                    unsigned int length = 0;
                    EVP_DigestFinal_ex(w.ctx.get(), value, &length);
                    const std::string_view got(reinterpret_cast<char*>(value), d.hashSize);
                    // The page number stays inside the table because ParseDirectory matched
                    // codeSlots to the page count. Within a block the directories are walked one
                    // after another, so an earlier directory's mismatch is reported first.
                    if (got != d.Slot(static_cast<int64_t>(w.page))) {
                        return {SignatureCheck::Modified,
                                "code (" + arch + ", page " + std::to_string(w.page) + ")"};
                    }
                    ++w.page;
                    w.inPage = 0;
                    // A finished context takes no further data until it is initialised again.
                    EVP_DigestInit_ex(w.ctx.get(), d.md, nullptr);
                }
            }
        }
    }
    return {};
}

std::optional<SignatureVerdict> CheckSpecialSlots(const Directory& d, const Blobs& blobs,
                                                  const BoundFiles& bound) {
    // The range test must come first: a number above specialSlots would read directory bytes that
    // are not hashes. A slot of zeros counts as binding nothing.
    const auto slot = [&](uint32_t n) -> std::optional<std::string_view> {
        if (n > d.specialSlots) return std::nullopt;
        const std::string_view value = d.Slot(-static_cast<int64_t>(n));
        if (AllZero(value)) return std::nullopt;
        return value;
    };
    // The cut matters for hash type 3, where 32 bytes are computed but 20 are stored.
    const auto same = [&](std::string_view hash, std::string_view data) {
        return Digest(d.md, data).substr(0, d.hashSize) == hash;
    };
    const auto file = [&](uint32_t n, const BoundFile& f,
                          const char* what) -> std::optional<SignatureVerdict> {
        // Without a bound hash the file is not judged at all, even if it exists; the blob check
        // below is stricter.
        const auto hash = slot(n);
        if (!hash) return std::nullopt;
        if (f.state == BoundFile::NotApplicable) return std::nullopt;
        if (f.state == BoundFile::Malformed) return Verdict(SignatureCheck::Modified, what);
        // Unreadable content proves no change, so it yields NotChecked, while a bound file that is
        // missing counts as Modified.
        if (f.state == BoundFile::Unreadable) return Verdict(SignatureCheck::NotChecked, f.reason);
        if (f.state == BoundFile::Missing || !same(*hash, f.bytes)) {
            return Verdict(SignatureCheck::Modified, what);
        }
        return std::nullopt;
    };
    // A blob of the signature is bound when present: one its slot does not bind was added
    // after signing, and a bound one that is gone was taken out.
    const auto blob = [&](uint32_t n, const char* what) -> std::optional<SignatureVerdict> {
        const auto hash = slot(n);
        const auto& data = blobs.special[n];
        if (!hash && !data) return std::nullopt;
        if (!hash || !data || !same(*hash, *data)) return Verdict(SignatureCheck::Modified, what);
        return std::nullopt;
    };
    if (auto v = file(kSpecialInfoPlist, bound.infoPlist, "Info.plist")) return v;
    if (auto v = file(kSpecialResources, bound.codeResources, "resource seal")) return v;
    // Covers each slot ParseBlobs can store; one stored there but absent here would go uncompared.
    // Numbers must not exceed kMaxSpecialSlot, since they index `special` directly.
    static constexpr std::pair<uint32_t, const char*> kBlobs[] = {
        {kSpecialEntitlements, "entitlements"},
        {kSpecialDerEntitlements, "entitlements"},
        {kSpecialRequirements, "requirements"},
        {kSpecialTopDirectory, "application data"},
        {kSpecialRepSpecific, "format data"},
        {8, "launch constraints"},
        {9, "parent launch constraints"},
        {10, "responsible launch constraints"},
        {11, "library constraints"},
    };
    for (const auto& [n, what] : kBlobs) {
        if (auto v = blob(n, what)) return v;
    }
    return std::nullopt;
}

}  // namespace pivra::sigcheck
