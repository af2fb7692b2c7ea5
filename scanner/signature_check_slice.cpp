#include <openssl/evp.h>

#include <algorithm>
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
constexpr uint32_t kSlotAlternateFirst = 0x1000;
constexpr uint32_t kSlotAlternateLast = 0x1004;
constexpr uint32_t kSlotSignature = 0x10000;
constexpr std::size_t kBlockBytes = 1024 * 1024;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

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

std::string Digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), length);
}

namespace {

// A CodeDirectory whose tables lie inside it, or nullopt.
std::optional<Directory> ParseDirectory(std::string_view blob) {
    const ByteReader r(blob);
    const auto version = r.Big32(8);
    if (!version || *version < 0x20001 || blob.size() < 44) return std::nullopt;
    Directory d;
    d.blob = blob;
    d.flags = *r.Big32(12);
    d.hashOffset = *r.Big32(16);
    d.specialSlots = *r.Big32(24);
    d.codeSlots = *r.Big32(28);
    d.codeLimit = *r.Big32(32);
    d.hashSize = *r.Byte(36);
    d.hashType = *r.Byte(37);
    d.pageLog2 = *r.Byte(39);
    if (*version >= 0x20100 && r.Big32(44).value_or(1) != 0) return std::nullopt;  // scatter
    if (*version >= 0x20300) {
        const auto limit64 = r.Big64(56);
        if (!limit64) return std::nullopt;
        if (*limit64 != 0) d.codeLimit = *limit64;
    }
    uint8_t expected = 0;
    d.md = DigestFor(d.hashType, expected);
    if (d.md == nullptr || d.hashSize != expected || d.pageLog2 > 32) return std::nullopt;
    if (uint64_t{d.specialSlots} * d.hashSize > d.hashOffset ||
        !r.Contains(d.hashOffset, uint64_t{d.codeSlots} * d.hashSize)) {
        return std::nullopt;
    }
    // The slots must cover the code exactly.
    const uint64_t pages = d.pageLog2 == 0
                               ? (d.codeLimit > 0 ? 1 : 0)
                               : (d.codeLimit + (uint64_t{1} << d.pageLog2) - 1) >> d.pageLog2;
    if (pages != d.codeSlots) return std::nullopt;
    return d;
}

}  // namespace

std::optional<Blobs> ParseBlobs(std::string_view region) {
    const ByteReader r(region);
    const auto magic = r.Big32(0);
    const auto length = r.Big32(4);
    const auto count = r.Big32(8);
    if (!magic || *magic != kMagicSuperBlob || !length || !count || *length < 12 ||
        *length > region.size()) {
        return std::nullopt;
    }
    const ByteReader blob(region.substr(0, *length));
    if (!blob.Contains(12, uint64_t{*count} * 8)) return std::nullopt;
    Blobs out;
    for (uint32_t k = 0; k < *count; ++k) {
        const uint32_t type = *blob.Big32(12 + 8 * uint64_t{k});
        const uint32_t offset = *blob.Big32(16 + 8 * uint64_t{k});
        const auto blobMagic = blob.Big32(offset);
        const auto blobLength = blob.Big32(uint64_t{offset} + 4);
        if (!blobMagic || !blobLength || *blobLength < 8 || !blob.Contains(offset, *blobLength)) {
            return std::nullopt;
        }
        const std::string_view bytes = *blob.Range(offset, *blobLength);
        const auto expect = [&](uint32_t wanted) { return *blobMagic == wanted; };
        if (type == kSlotCodeDirectory ||
            (type >= kSlotAlternateFirst && type <= kSlotAlternateLast)) {
            if (!expect(kMagicCodeDirectory)) return std::nullopt;
            auto d = ParseDirectory(bytes);
            if (!d) return std::nullopt;
            for (const auto& [slot, _] : out.directories) {
                if (slot == type) return std::nullopt;  // one directory per slot
            }
            if (type == kSlotCodeDirectory) {
                out.directories.insert(out.directories.begin(), {type, *d});
            } else {
                out.directories.emplace_back(type, *d);
            }
        } else if (type == kSlotRequirements) {
            if (!expect(kMagicRequirements) || out.requirements) return std::nullopt;
            out.requirements = bytes;
        } else if (type == kSlotEntitlements) {
            if (!expect(kMagicEntitlements) || out.entitlements) return std::nullopt;
            out.entitlements = bytes;
        } else if (type == kSlotDerEntitlements) {
            if (!expect(kMagicDerEntitlements) || out.derEntitlements) return std::nullopt;
            out.derEntitlements = bytes;
        } else if (type == kSlotSignature) {
            if (!expect(kMagicSignature) || out.cms) return std::nullopt;
            out.cms = bytes.substr(8);
        }
    }
    if (out.directories.empty() || out.directories.front().first != kSlotCodeDirectory) {
        return std::nullopt;
    }
    return out;
}

bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

PageResult HashPages(ByteSource& file, uint64_t base, uint64_t sliceSize,
                     const std::vector<std::pair<uint32_t, Directory>>& directories,
                     const std::string& arch, const std::atomic<bool>* cancel) {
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
        if (d.codeLimit > sliceSize) return {SignatureCheck::Broken, {}};
        Walk w{&d, MdCtxPtr(EVP_MD_CTX_new())};
        w.pageBytes = d.pageLog2 == 0 ? d.codeLimit : uint64_t{1} << d.pageLog2;
        if (!w.ctx || EVP_DigestInit_ex(w.ctx.get(), d.md, nullptr) != 1) {
            return {SignatureCheck::NotChecked, "out of memory"};
        }
        end = std::max(end, d.codeLimit);
        walks.push_back(std::move(w));
    }
    for (uint64_t at = 0; at < end; at += kBlockBytes) {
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
                const uint64_t take = std::min(stop - pos, w.pageBytes - w.inPage);
                EVP_DigestUpdate(w.ctx.get(), block->data() + (pos - at), take);
                pos += take;
                w.inPage += take;
                if (w.inPage == w.pageBytes || pos == d.codeLimit) {
                    unsigned char value[EVP_MAX_MD_SIZE];
                    unsigned int length = 0;
                    EVP_DigestFinal_ex(w.ctx.get(), value, &length);
                    const std::string_view got(reinterpret_cast<char*>(value), d.hashSize);
                    if (got != d.Slot(static_cast<int64_t>(w.page))) {
                        return {SignatureCheck::Modified,
                                "code (" + arch + ", page " + std::to_string(w.page) + ")"};
                    }
                    ++w.page;
                    w.inPage = 0;
                    EVP_DigestInit_ex(w.ctx.get(), d.md, nullptr);
                }
            }
        }
    }
    return {};
}

std::optional<SignatureVerdict> CheckSpecialSlots(const Directory& d, const Blobs& blobs,
                                                  const BoundFiles& bound) {
    const auto slot = [&](uint32_t n) -> std::optional<std::string_view> {
        if (n > d.specialSlots) return std::nullopt;
        const std::string_view value = d.Slot(-static_cast<int64_t>(n));
        if (AllZero(value)) return std::nullopt;
        return value;
    };
    const auto same = [&](std::string_view hash, std::string_view data) {
        return Digest(d.md, data).substr(0, d.hashSize) == hash;
    };
    const auto file = [&](uint32_t n, const BoundFile& f,
                          const char* what) -> std::optional<SignatureVerdict> {
        const auto hash = slot(n);
        if (!hash) return std::nullopt;
        if (f.state == BoundFile::NotApplicable) return std::nullopt;
        if (f.state == BoundFile::Malformed) return Verdict(SignatureCheck::Modified, what);
        if (f.state == BoundFile::Unreadable) return Verdict(SignatureCheck::NotChecked, f.reason);
        if (f.state == BoundFile::Missing || !same(*hash, f.bytes)) {
            return Verdict(SignatureCheck::Modified, what);
        }
        return std::nullopt;
    };
    // A blob of the signature is bound when present; one added after signing is a change too.
    const auto blob = [&](uint32_t n, const std::optional<std::string_view>& data,
                          const char* what) -> std::optional<SignatureVerdict> {
        const auto hash = slot(n);
        if (!hash && !data) return std::nullopt;
        if (!hash || !data || !same(*hash, *data)) return Verdict(SignatureCheck::Modified, what);
        return std::nullopt;
    };
    if (auto v = file(kSpecialInfoPlist, bound.infoPlist, "Info.plist")) return v;
    if (auto v = file(kSpecialResources, bound.codeResources, "resource seal")) return v;
    if (auto v = blob(kSpecialEntitlements, blobs.entitlements, "entitlements")) return v;
    if (auto v = blob(kSpecialDerEntitlements, blobs.derEntitlements, "entitlements")) return v;
    if (auto v = blob(kSpecialRequirements, blobs.requirements, "requirements")) return v;
    return std::nullopt;
}

}  // namespace pivra::sigcheck
